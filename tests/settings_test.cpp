// Reading the ZELMOT_* settings.
#include <gtest/gtest.h>

#include <map>

#include "platform/host/machine/settings.h"

namespace zelmot_test {
namespace {

using vpc::KeyEvent;

std::optional<vpc::SettingsError> Parse(const std::map<std::string, std::string>& env,
                                        vpc::Settings& out) {
    return vpc::ParseSettings(
        [&env](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        out);
}

TEST(Settings, DefaultsWhenNothingIsSet) {
    vpc::Settings s;
    ASSERT_FALSE(Parse({}, s));
    EXPECT_FALSE(s.video.has_value());
    EXPECT_EQ(s.speed, vpc::Speed::Period);
    EXPECT_EQ(s.heap, 524288u);
    EXPECT_EQ(s.bootMode, 0x03);
    EXPECT_EQ(s.bootAttribute, 0x07);
    EXPECT_TRUE(s.keys.empty());
    EXPECT_FALSE(s.HasScriptedEsc());
}

TEST(Settings, MalformedValuesNameTheirVariable) {
    const std::pair<const char*, const char*> cases[] = {
        {"ZELMOT_VIDEO", "sdl"},          {"ZELMOT_SPEED", "fast"},
        {"ZELMOT_KEYS", "esc"},           {"ZELMOT_KEYS", "esc@"},
        {"ZELMOT_KEYS", "esc@0"},         {"ZELMOT_KEYS", "enter@5"},
        {"ZELMOT_KEYS", "0x1@5"},         {"ZELMOT_KEYS", "0x100@5"},
        {"ZELMOT_KEYS", "esc@5,"},        {"ZELMOT_KEYS", "esc@-3"},
        {"ZELMOT_KEYS", "esc@12s"},       {"ZELMOT_KEYS", "esc@ms"},
        {"ZELMOT_HEAP", "lots"},          {"ZELMOT_HEAP", "-1"},
        {"ZELMOT_HEAP", "4294967296"},    {"ZELMOT_BOOT_MODE", "08"},
        {"ZELMOT_BOOT_MODE", "113"},      {"ZELMOT_BOOT_MODE", "x"},
        {"ZELMOT_BOOT_ATTR", "100"},      {"ZELMOT_BOOT_ATTR", ""},
        {"ZELMOT_TRACE", ""},             {"ZELMOT_SNAPSHOT_DIR", ""},
        {"ZELMOT_SNAPSHOT_AT", "0"},      {"ZELMOT_SNAPSHOT_AT", "start"},
        {"ZELMOT_ASPECT", "16:9"},        {"ZELMOT_RECORD", ""},
    };
    for (const auto& [variable, value] : cases) {
        vpc::Settings s;
        std::map<std::string, std::string> env{{variable, value}};
        if (std::string(variable) == "ZELMOT_SNAPSHOT_AT") env["ZELMOT_SNAPSHOT_DIR"] = "d";
        const auto error = Parse(env, s);
        ASSERT_TRUE(error) << variable << "=" << value;
        EXPECT_EQ(error->variable, variable);
        EXPECT_NE(error->message.find(variable), std::string::npos) << error->message;
        EXPECT_EQ(error->message.find('\n'), std::string::npos);
    }
}

TEST(Settings, SnapshotPointsNeedAFolder) {
    vpc::Settings s;
    const auto error = Parse({{"ZELMOT_SNAPSHOT_AT", "exit"}}, s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->variable, "ZELMOT_SNAPSHOT_AT");
}

TEST(Settings, KeysAndSnapshotPointsAreRead) {
    vpc::Settings s;
    ASSERT_FALSE(Parse({{"ZELMOT_KEYS", "esc@start, esc-up@7,0x1C@250ms,ctrl-break@300"},
                        {"ZELMOT_SNAPSHOT_DIR", "out"},
                        {"ZELMOT_SNAPSHOT_AT", "60,mode,14,exit,60"},
                        {"ZELMOT_BOOT_MODE", "13"},
                        {"ZELMOT_BOOT_ATTR", "0x1E"},
                        {"ZELMOT_VIDEO", "none"},
                        {"ZELMOT_SPEED", "max"}},
                       s));
    ASSERT_EQ(s.keys.size(), 4u);
    EXPECT_EQ(s.keys[0].when, KeyEvent::When::Start);
    EXPECT_EQ(s.keys[0].code, 0x01);
    EXPECT_EQ(s.keys[1].code, 0x81);
    EXPECT_EQ(s.keys[1].at, 7u);
    EXPECT_EQ(s.keys[2].when, KeyEvent::When::Milliseconds);
    EXPECT_EQ(s.keys[2].code, 0x1C);
    EXPECT_EQ(s.keys[2].at, 250u);
    EXPECT_EQ(s.keys[3].kind, KeyEvent::Kind::CtrlBreak);
    EXPECT_TRUE(s.HasScriptedEsc());
    EXPECT_EQ(s.snapshotFrames, (std::vector<std::uint64_t>{14, 60}));
    EXPECT_TRUE(s.snapshotModes);
    EXPECT_TRUE(s.snapshotExit);
    EXPECT_EQ(s.bootMode, 0x13);
    EXPECT_EQ(s.bootAttribute, 0x1E);
    EXPECT_EQ(s.video, vpc::Video::None);
    EXPECT_EQ(s.speed, vpc::Speed::Max);
}

TEST(Settings, UnknownNamesAreFoundButOnlyWithThePrefix) {
    char a[] = "ZELMOT_SPED=max", b[] = "ZELMOT_SPEED=max", c[] = "HOME=/root";
    char* env[] = {a, b, c, nullptr};
    EXPECT_EQ(vpc::UnknownSettings(env), (std::vector<std::string>{"ZELMOT_SPED"}));
}

}  // namespace
}  // namespace zelmot_test
