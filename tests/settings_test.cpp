// Reading the settings: ZELMOT_* variables and the command line's options.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "platform/host/machine/settings.h"

namespace zelmot_test {
namespace {

using vpc::KeyEvent;

// Checks how settings are gathered from environment variables, command-line options and a config
// file, which of them wins, and how mistakes are worded. Parse covers variables alone, ParseLine
// turns arguments into a CommandLine, and config::Read runs all three sources through
// ParseSettings. Both the settings parser and these helpers return an empty optional for success,
// so ASSERT_FALSE on a result means that nothing went wrong. A command line or file is parsed
// first as plain names and values; the values are judged later, in ParseSettings.
std::optional<vpc::SettingsError> Parse(const std::map<std::string, std::string>& env, vpc::Settings& out) {
    return vpc::ParseSettings(
        [&env](const char* name) -> const char* {
            auto it = env.find(name);
            // A variable that isn't set gives a null pointer and one set to nothing gives "",
            // since some settings refuse the empty value.
            return it == env.end() ? nullptr : it->second.c_str();
        },
        out);
}

TEST(Settings, DefaultsWhenNothingIsSet) {
    vpc::Settings s;
    ASSERT_FALSE(Parse({}, s));
    EXPECT_FALSE(s.video.has_value());
    EXPECT_EQ(s.speed, vpc::Speed::Period);
    // 512 * 1024 bytes.
    EXPECT_EQ(s.heap, 524288u);
    EXPECT_EQ(s.bootMode, 0x03);
    EXPECT_EQ(s.bootAttribute, 0x07);
    EXPECT_TRUE(s.keys.empty());
    EXPECT_FALSE(s.HasScriptedEsc());
}

TEST(Settings, MalformedValuesNameTheirVariable) {
    // Boot mode and attribute are read as hex: attribute "100" would be 256 and doesn't fit a
    // byte, though it would as a decimal number. Heap "4294967296" is one past the largest 32-bit
    // number, and the scale is refused at 0 and at 17.
    const std::pair<const char*, const char*> cases[] = {
        {"ZELMOT_VIDEO", "sdl"},     {"ZELMOT_SPEED", "fast"},    {"ZELMOT_KEYS", "esc"},
        {"ZELMOT_KEYS", "esc@"},     {"ZELMOT_KEYS", "esc@0"},    {"ZELMOT_KEYS", "enter@5"},
        {"ZELMOT_KEYS", "0x1@5"},    {"ZELMOT_KEYS", "0x100@5"},  {"ZELMOT_KEYS", "esc@5,"},
        {"ZELMOT_KEYS", "esc@-3"},   {"ZELMOT_KEYS", "esc@12s"},  {"ZELMOT_KEYS", "esc@ms"},
        {"ZELMOT_HEAP", "lots"},     {"ZELMOT_HEAP", "-1"},       {"ZELMOT_HEAP", "4294967296"},
        {"ZELMOT_BOOT_MODE", "08"},  {"ZELMOT_BOOT_MODE", "113"}, {"ZELMOT_BOOT_MODE", "x"},
        {"ZELMOT_BOOT_ATTR", "100"}, {"ZELMOT_BOOT_ATTR", ""},    {"ZELMOT_TRACE", ""},
        {"ZELMOT_SNAPSHOT_DIR", ""}, {"ZELMOT_SNAPSHOT_AT", "0"}, {"ZELMOT_SNAPSHOT_AT", "start"},
        {"ZELMOT_ASPECT", "16:9"},   {"ZELMOT_RECORD", ""},       {"ZELMOT_COLOURS", "true"},
        {"ZELMOT_COLOURS", "8"},     {"ZELMOT_FULLSCREEN", "1"},  {"ZELMOT_FULLSCREEN", ""},
        {"ZELMOT_SCALE", "0"},       {"ZELMOT_SCALE", "17"},      {"ZELMOT_SCALE", "2x"},
    };
    for (const auto& [variable, value] : cases) {
        vpc::Settings s;
        std::map<std::string, std::string> env{{variable, value}};
        // Without a folder any snapshot points are refused under this same variable, which would
        // hide whether the value itself was found to be wrong.
        if (std::string(variable) == "ZELMOT_SNAPSHOT_AT") env["ZELMOT_SNAPSHOT_DIR"] = "d";
        const auto error = Parse(env, s);
        ASSERT_TRUE(error) << variable << "=" << value;
        EXPECT_EQ(error->variable, variable);
        EXPECT_NE(error->message.find(variable), std::string::npos) << error->message;
        // A message must fit on one line.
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
    // Blanks after a comma are allowed between keys, and the boot mode "13" means 0x13, with or
    // without the prefix that the attribute carries here.
    ASSERT_FALSE(Parse({{"ZELMOT_KEYS", "esc@start, esc-up@7,0x1C@250ms,ctrl-break@300"},
                        {"ZELMOT_SNAPSHOT_DIR", "out"},
                        {"ZELMOT_SNAPSHOT_AT", "60,mode,14,exit,60"},
                        {"ZELMOT_BOOT_MODE", "13"},
                        {"ZELMOT_BOOT_ATTR", "0x1E"},
                        {"ZELMOT_VIDEO", "none"},
                        {"ZELMOT_SPEED", "max"},
                        {"ZELMOT_COLOURS", "256"}},
                       s));
    EXPECT_EQ(s.colours, vpc::TerminalColours::Palette256);
    ASSERT_EQ(s.keys.size(), 4u);
    EXPECT_EQ(s.keys[0].when, KeyEvent::When::Start);
    EXPECT_EQ(s.keys[0].code, 0x01);
    // The release of Esc: its scan code 0x01 with the top bit set.
    EXPECT_EQ(s.keys[1].code, 0x81);
    EXPECT_EQ(s.keys[1].at, 7u);
    EXPECT_EQ(s.keys[2].when, KeyEvent::When::Milliseconds);
    EXPECT_EQ(s.keys[2].code, 0x1C);
    EXPECT_EQ(s.keys[2].at, 250u);
    EXPECT_EQ(s.keys[3].kind, KeyEvent::Kind::CtrlBreak);
    EXPECT_TRUE(s.HasScriptedEsc());
    // Frames come out sorted and without repeats, so 60, 14, 60 becomes 14, 60, while mode and
    // exit become flags.
    EXPECT_EQ(s.snapshotFrames, (std::vector<std::uint64_t>{14, 60}));
    EXPECT_TRUE(s.snapshotModes);
    EXPECT_TRUE(s.snapshotExit);
    EXPECT_EQ(s.bootMode, 0x13);
    EXPECT_EQ(s.bootAttribute, 0x1E);
    EXPECT_EQ(s.video, vpc::Video::None);
    EXPECT_EQ(s.speed, vpc::Speed::Max);
}

TEST(Settings, UnknownNamesAreFoundButOnlyWithThePrefix) {
    // Writable arrays, because the environment is passed as an array of char pointers that ends
    // with a null one. Just the misspelt name is reported, without its value; HOME lacks the
    // prefix and is left alone.
    char a[] = "ZELMOT_SPED=max", b[] = "ZELMOT_SPEED=max", c[] = "HOME=/root";
    char* env[] = {a, b, c, nullptr};
    EXPECT_EQ(vpc::UnknownSettings(env), (std::vector<std::string>{"ZELMOT_SPED"}));
}

// ---- the command line ---------------------------------------------------------

struct Arguments {
    // Owns the texts that pointers refers to, so an Arguments must outlive the parse, and a copy
    // of one would still point into the original's strings.
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    explicit Arguments(std::vector<std::string> args) : strings(std::move(args)) {
        // The program name goes in before the pointers are taken, since inserting moves the
        // strings and would leave earlier pointers stale. It stands at index 0, where option
        // parsing does not look for options.
        strings.insert(strings.begin(), "zelmot");
        for (auto& s : strings) pointers.push_back(s.data());
    }
    int argc() const { return static_cast<int>(pointers.size()); }
    char* const* argv() const { return pointers.data(); }
};

// Turns the parser's true for success into an empty optional, and its error text into the value,
// so that a failing comparison prints the message.
std::optional<std::string> ParseLine(std::vector<std::string> args, vpc::CommandLine& line) {
    Arguments a(std::move(args));
    std::string error;
    if (vpc::ParseCommandLine(a.argc(), a.argv(), line, error)) return std::nullopt;
    return error;
}

TEST(CommandLine, OptionsInBothFormsAndTheLastOneWins) {
    vpc::CommandLine line;
    ASSERT_EQ(ParseLine({"--video=none", "--keys", "esc@200", "--snapshot-dir=a dir", "--speed=max", "--speed",
                         "period", "--trace=", "--boot-attr=1e", "--fullscreen", "--scale", "2"},
                        line),
              std::nullopt);
    EXPECT_FALSE(line.help);
    EXPECT_FALSE(line.version);
    // One entry for each setting: the two --speed options end as one with the later value.
    // "--trace=" counts as given with an empty value, --fullscreen without a value becomes yes,
    // and "1e" stays text, as values aren't judged here.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ZELMOT_VIDEO", "none"},     {"ZELMOT_KEYS", "esc@200"}, {"ZELMOT_SNAPSHOT_DIR", "a dir"},
        {"ZELMOT_SPEED", "period"},   {"ZELMOT_TRACE", ""},       {"ZELMOT_BOOT_ATTR", "1e"},
        {"ZELMOT_FULLSCREEN", "yes"}, {"ZELMOT_SCALE", "2"}};
    EXPECT_EQ(line.options, expected);
}

TEST(CommandLine, HelpAndVersion) {
    // "--hel" is enough because no other option starts with it; the shorter "--he" would also fit
    // --heap and is refused further down.
    for (const char* arg : {"-h", "--help", "--hel"}) {
        vpc::CommandLine line;
        ASSERT_EQ(ParseLine({"--video=none", arg}, line), std::nullopt) << arg;
        EXPECT_TRUE(line.help) << arg;
    }
    vpc::CommandLine line;
    ASSERT_EQ(ParseLine({"--version"}, line), std::nullopt);
    EXPECT_TRUE(line.version);
    EXPECT_FALSE(line.help);
}

TEST(CommandLine, TheConfigFileAndItsWriterAreNoSettings) {
    vpc::CommandLine line;
    ASSERT_EQ(ParseLine({"--config", "a.conf", "--video=none", "--write-config", "--config=b.conf"}, line),
              std::nullopt);
    // The later --config wins, in either form. Neither it nor --write-config shows up among the
    // options, where --video is alone.
    EXPECT_EQ(line.config, "b.conf");
    EXPECT_TRUE(line.writeConfig);
    EXPECT_EQ(line.options.size(), 1u);
    vpc::CommandLine plain;
    ASSERT_EQ(ParseLine({"--video=none"}, plain), std::nullopt);
    // Not given has to differ from given, hence an optional and not an empty string.
    EXPECT_FALSE(plain.config.has_value());
    EXPECT_FALSE(plain.writeConfig);
}

TEST(CommandLine, MistakesAreNamedOnOneLine) {
    // A single dash introduces one-letter options, so "-video=none" is reported as -v. After a
    // bare "--" everything is an argument, even "--speed=max", and arguments are not accepted. An
    // abbreviation that fits several options lists them all.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--vidoe=none"}, "unknown option --vidoe"},
        {{"--video=none", "--fast"}, "unknown option --fast"},
        {{"-x"}, "unknown option -x"},
        {{"-video=none"}, "unknown option -v"},
        {{"--video=none", "-xy"}, "unknown option -x"},
        {{"--hel=yes"}, "option --help takes no value"},
        {{"--version=2"}, "option --version takes no value"},
        {{"--speed=max", "--keys"}, "option --keys needs a value: --keys=VALUE"},
        {{"--video"}, "option --video needs a value"},
        {{"--help=yes"}, "option --help takes no value"},
        {{"--s=max"}, "ambiguous option --s (--speed, --snapshot-dir, --snapshot-at, --scale)"},
        {{"--he"}, "ambiguous option --he (--help, --heap)"},
        {{"zelmot.exe"}, "unexpected argument \"zelmot.exe\""},
        {{"--video=none", "--", "--speed=max"}, "unexpected argument \"--speed=max\""},
        {{"--write-config=yes"}, "option --write-config takes no value"},
        {{"--config"}, "option --config needs a value: --config=VALUE"},
        {{"--c=x"}, "ambiguous option --c (--config, --capture-dir, --colours)"},
    };
    for (const auto& [args, expected] : cases) {
        vpc::CommandLine line;
        const auto error = ParseLine(args, line);
        ASSERT_TRUE(error) << args[0];
        // rfind with position 0 tests for a prefix, so the message may go on after the expected
        // part.
        EXPECT_EQ(error->rfind(expected, 0), 0u) << *error;
        EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
    }
    // getopt keeps state between calls: a good line after a bad one is still read whole.
    vpc::CommandLine line;
    // The reused parser must start again from the first argument; both options arriving proves
    // that it does.
    EXPECT_EQ(ParseLine({"--video=none", "--speed=max"}, line), std::nullopt);
    EXPECT_EQ(line.options.size(), 2u);
}

// A value that the setting's parser refuses: most refuse "x", names refuse "".
std::string Malformed(const char* variable) {
    vpc::Settings s;
    // The folder is supplied so that "x" for the snapshot points fails on its own account. When
    // the variable is the folder itself the key stands twice, but either text names a folder, so
    // the answer is the empty string.
    return Parse({{variable, "x"}, {"ZELMOT_SNAPSHOT_DIR", "d"}}, s) ? "x" : "";
}

TEST(CommandLine, EverySettingIsAnOptionAndItsMistakesNameTheOption) {
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(vpc::KnownSettings().empty());
    for (const vpc::SettingInfo& setting : vpc::KnownSettings()) {
        const std::string option = "--" + vpc::OptionName(setting.variable);
        const std::string bad = Malformed(setting.variable);
        // Snapshot points are only taken with a folder to write to.
        std::vector<std::string> args = {option + "=" + bad};
        if (option == "--snapshot-at") args.push_back("--snapshot-dir=d");
        vpc::CommandLine line;
        // The bad value gets through this stage; it is refused when ParseSettings reads it.
        ASSERT_EQ(ParseLine(args, line), std::nullopt) << option;
        vpc::Settings s;
        const auto error = vpc::ParseSettings(
            line, [](const char*) -> const char* { return nullptr; }, s);
        ASSERT_TRUE(error) << option;
        EXPECT_EQ(error->variable, setting.variable);
        // The message quotes the option as the user typed it, not the variable, though the error's
        // variable field still holds the ZELMOT_ name.
        EXPECT_EQ(error->message.rfind(option + "=\"" + bad + "\" is not valid", 0), 0u) << error->message;
    }
    // The prefix goes, capitals become small and underscores become hyphens.
    EXPECT_EQ(vpc::OptionName("ZELMOT_SNAPSHOT_DIR"), "snapshot-dir");
}

TEST(CommandLine, TheOptionWinsOverTheVariable) {
    const std::map<std::string, std::string> env = {
        {"ZELMOT_SPEED", "max"}, {"ZELMOT_KEYS", "esc@5,esc-up@6"}, {"ZELMOT_HEAP", "1000"}, {"ZELMOT_VIDEO", "bogus"}};
    vpc::CommandLine line;
    ASSERT_EQ(ParseLine({"--speed=period", "--keys=esc@1", "--video=none"}, line), std::nullopt);
    vpc::Settings s;
    // The variable's video value "bogus" is malformed, yet there is no error: a value that an
    // option overrides is not even judged.
    ASSERT_FALSE(vpc::ParseSettings(
        line,
        [&env](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        s));
    EXPECT_EQ(s.speed, vpc::Speed::Period);
    ASSERT_EQ(s.keys.size(), 1u);  // the option's keys replace the variable's
    EXPECT_EQ(s.keys[0].at, 1u);
    EXPECT_EQ(s.heap, 1000u);  // the variable still counts where no option is given
    EXPECT_EQ(s.video, vpc::Video::None);
}

TEST(CommandLine, SnapshotPointsGivenAsOptionsAskForTheOptionFolder) {
    vpc::CommandLine line;
    ASSERT_EQ(ParseLine({"--snapshot-at=exit"}, line), std::nullopt);
    vpc::Settings s;
    const auto error = vpc::ParseSettings(
        line, [](const char*) -> const char* { return nullptr; }, s);
    ASSERT_TRUE(error);
    // Both the setting and the missing folder are worded as options, because the points were given
    // as one.
    EXPECT_EQ(error->message, "--snapshot-at needs --snapshot-dir, the folder to write to");
}

TEST(CommandLine, MessagesNameTheSettingsGivenAsOptionsAsOptions) {
    vpc::CommandLine line;
    ASSERT_EQ(ParseLine({"--trace=t", "--dir=d"}, line), std::nullopt);
    // Trace was given as an option, so its variable name in the text is replaced by the option's.
    EXPECT_EQ(vpc::InOptionTerms("ZELMOT_TRACE: cannot write \"t\"", line), "--trace: cannot write \"t\"");
    // Whole names alone are replaced. ZELMOT_DIR was given as --dir, but it is left as it stands
    // inside XZELMOT_DIR and ZELMOT_DIRS, and ZELMOT_SNAPSHOT_DIR was not given at all.
    EXPECT_EQ(vpc::InOptionTerms("ZELMOT_SNAPSHOT_DIR and ZELMOT_DIR, not XZELMOT_DIR or ZELMOT_DIRS", line),
              "ZELMOT_SNAPSHOT_DIR and --dir, not XZELMOT_DIR or ZELMOT_DIRS");
    // The bare prefix has no name after it and must come back unchanged.
    EXPECT_EQ(vpc::InOptionTerms("ZELMOT_", line), "ZELMOT_");
}

TEST(CommandLine, TheUsageTextNamesEverySettingItsValuesAndDefault) {
    const std::string usage = vpc::UsageText();
    for (const vpc::SettingInfo& setting : vpc::KnownSettings()) {
        const std::string option = "--" + vpc::OptionName(setting.variable) + "=" + setting.value;
        // Each setting has a heading line of its own, with option and variable side by side; the
        // line break in the pattern makes sure that nothing follows them.
        EXPECT_NE(usage.find("  " + option + ", " + setting.variable + "=" + setting.value + "\n"), std::string::npos)
            << option;
    }
    // Defaults may wrap; compare without the line breaks.
    std::string flat;
    std::istringstream in(usage);
    for (std::string line; std::getline(in, line);) {
        EXPECT_LE(line.size(), 79u) << line;
        const auto start = line.find_first_not_of(' ');
        // A line without text has no first character to cut at and is left out.
        if (start != std::string::npos) flat += line.substr(start) + " ";
    }
    for (const vpc::SettingInfo& setting : vpc::KnownSettings()) {
        EXPECT_NE(flat.find(std::string("Default: ") + setting.fallback + "."), std::string::npos) << setting.variable;
    }
    for (const char* expected : {"--help", "--version", "Exit codes"}) {
        EXPECT_NE(usage.find(expected), std::string::npos) << expected;
    }
}

// ---- the config file ------------------------------------------------------------

namespace config {

// Parses text directly; z.conf is just the name that messages show, and no such file is opened. A
// mistake is recorded as a failure, but the test goes on with what was parsed.
vpc::ConfigFile Parsed(const std::string& text) {
    vpc::ConfigFile file;
    file.path = "z.conf";
    std::string error;
    EXPECT_TRUE(vpc::ParseConfigText(text, file, error)) << error;
    return file;
}

const std::map<std::string, std::string> NoVariables;

// Passes all three sources to ParseSettings. The file isn't const, because reading marks the
// entries whose values were taken, and InOptionTerms relies on those marks afterwards.
std::optional<vpc::SettingsError> Read(vpc::ConfigFile& file, vpc::Settings& out,
                                       const std::map<std::string, std::string>& env = NoVariables,
                                       std::vector<std::string> args = {}) {
    vpc::CommandLine line;
    EXPECT_EQ(ParseLine(std::move(args), line), std::nullopt);
    return vpc::ParseSettings(
        line,
        [&env](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        &file, out);
}

TEST(ConfigFile, LinesAreNamesAsTheOptionsAreAndValuesAsTheyAreGiven) {
    // Blanks around name and value are dropped, as is the carriage return of a DOS line ending. A
    // # starts a comment only at the start of a line's text; later in the line it belongs to the
    // value.
    vpc::ConfigFile file = Parsed(
        "# a comment\n"
        "\n"
        "   \t\n"
        "video=none\r\n"
        "  speed   =\tmax  \n"
        "\t# video = window\n"
        "snapshot-dir = a dir # with a hash\n"
        "keys = esc@5\n"
        "keys = esc@7");  // the last line for a setting wins, and needs no newline
    vpc::Settings s;
    ASSERT_FALSE(Read(file, s));
    EXPECT_EQ(s.video, vpc::Video::None);
    EXPECT_EQ(s.speed, vpc::Speed::Max);
    EXPECT_EQ(s.snapshotDir, "a dir # with a hash");
    ASSERT_EQ(s.keys.size(), 1u);
    EXPECT_EQ(s.keys[0].at, 7u);
    ASSERT_NE(file.Find("ZELMOT_KEYS"), nullptr);
    // Comments and blank lines count too, so the second keys line is number 9, and Find returns
    // that one.
    EXPECT_EQ(file.Find("ZELMOT_KEYS")->line, 9u);
}

TEST(ConfigFile, ALineThatIsNoSettingIsRefusedNamingTheFileAndLine) {
    // Names are written as the options are, without dashes, so the variable's name is unknown
    // here. help and config are options but not settings, and are refused as well. The text with a
    // zero byte is given its length, 13, because a plain literal would end at that byte.
    const std::pair<std::string, const char*> cases[] = {
        {"video = none\njunk\n", "z.conf:2: expected NAME = VALUE, found \"junk\""},
        {"\n\nvidoe = none\n", "z.conf:3: unknown setting \"vidoe\""},
        {"ZELMOT_VIDEO = none\n", "z.conf:1: unknown setting \"ZELMOT_VIDEO\""},
        {"--video = none\n", "z.conf:1: unknown setting \"--video\""},
        {"= none\n", "z.conf:1: unknown setting \"\""},
        {"help = yes\n", "z.conf:1: unknown setting \"help\""},
        {"config = other.conf\n", "z.conf:1: unknown setting \"config\""},
        {"video = no\x1bne\n", "z.conf:1: a control character in \"video = no\\x1bne\""},
        {std::string("video = n\0ne\n", 13), "z.conf:1: a control character in \"video = n\\x00ne\""},
        {"speed = max\n\xff\xfe = 1\n", "z.conf:2: unknown setting \"\\xff\\xfe\""},
    };
    for (const auto& [text, expected] : cases) {
        vpc::ConfigFile file;
        file.path = "z.conf";
        std::string error;
        EXPECT_FALSE(vpc::ParseConfigText(text, file, error)) << text;
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
        // Control characters and broken bytes from the file are shown in hex, so they can't split
        // the message or upset the terminal.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(ConfigFile, OptionsThenVariablesThenTheFileThenTheDefaults) {
    vpc::ConfigFile file = Parsed("speed = max\nkeys = esc@9\nheap = 1000\naspect = square\n");
    vpc::Settings s;
    // Keys stand in the file and a variable, heap in all three places, speed and aspect in the
    // file alone. Each is taken from the highest source that has it.
    ASSERT_FALSE(Read(file, s, {{"ZELMOT_KEYS", "esc@3"}, {"ZELMOT_HEAP", "2000"}}, {"--heap=3000"}));
    EXPECT_EQ(s.speed, vpc::Speed::Max);  // the file's
    EXPECT_EQ(s.keys.at(0).at, 3u);       // the variable's
    EXPECT_EQ(s.heap, 3000u);             // the option's
    EXPECT_EQ(s.aspect, vpc::Aspect::Square);
    EXPECT_EQ(s.hold, vpc::Hold::Auto);  // the default
    // Only what was taken from the file is named by its place there.
    EXPECT_TRUE(file.Find("ZELMOT_SPEED")->used);
    // The file's keys were shadowed by the variable, so this entry must not be marked, or messages
    // would blame the file for another source's value.
    EXPECT_FALSE(file.Find("ZELMOT_KEYS")->used);
    vpc::CommandLine line;
    // Read keeps its command line to itself, so the same option is parsed once more for
    // InOptionTerms.
    ASSERT_EQ(ParseLine({"--heap=3000"}, line), std::nullopt);
    // Speed is named by its place in the file, heap as an option. Keys came from the variable and
    // hold from the default, so both names stay as they are.
    EXPECT_EQ(vpc::InOptionTerms("ZELMOT_SPEED, ZELMOT_KEYS, ZELMOT_HEAP, ZELMOT_HOLD", line, &file),
              "speed (z.conf:1), ZELMOT_KEYS, --heap, ZELMOT_HOLD");
}

TEST(ConfigFile, AMalformedValueIsNamedByItsPlaceInTheFile) {
    vpc::ConfigFile file = Parsed("\nspeed = warp\n");
    vpc::Settings s;
    auto error = Read(file, s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->variable, "ZELMOT_SPEED");
    EXPECT_EQ(error->message, "z.conf:2: speed = \"warp\" is not valid: expected period or max");
    // The same value shadowed by a good variable is never read.
    vpc::Settings t;
    EXPECT_FALSE(Read(file, t, {{"ZELMOT_SPEED", "max"}}));

    vpc::ConfigFile points = Parsed("snapshot-at = exit\n");
    vpc::Settings u;
    error = Read(points, u);
    ASSERT_TRUE(error);
    // The file's wording is used here for the missing folder too: snapshot-dir, without dashes or
    // prefix.
    EXPECT_EQ(error->message, "snapshot-at (z.conf:1) needs snapshot-dir, the folder to write to");
}

// The written file sets nothing as it is; each line uncommented is a valid
// setting at its default where it has one.
TEST(ConfigFile, TheWrittenFileHasEverySettingCommentedOutAtItsDefault) {
    const std::string text = vpc::ConfigFileText();
    // Every line is blank or a comment, so the file as written has no effect.
    EXPECT_TRUE(Parsed(text).entries.empty());
    std::string uncommented;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_TRUE(line.empty() || line[0] == '#') << line;
        // Tells two kinds of comment apart: "# " with a blank starts explaining text, while a #
        // directly before a name hides a setting. Cutting off that one character makes the setting
        // live; a lone # is left out.
        if (line.rfind("# ", 0) != 0 && line.size() > 1) uncommented += line.substr(1) + "\n";
    }
    vpc::ConfigFile all = Parsed(uncommented);
    // As many entries as settings, and each is found by name below, so none is missing or doubled.
    EXPECT_EQ(all.entries.size(), vpc::KnownSettings().size());
    for (const vpc::SettingInfo& setting : vpc::KnownSettings()) {
        const vpc::ConfigFile::Entry* entry = all.Find(setting.variable);
        ASSERT_NE(entry, nullptr) << setting.variable;
        // A null initial means that there is no default to write, and the line shows the form of
        // the value instead.
        if (setting.initial != nullptr) {
            EXPECT_EQ(entry->value, setting.initial);
        } else {
            EXPECT_EQ(entry->value, setting.value);  // a placeholder to fill in
        }
    }
    // Those with a default value, set to it, make the settings of no file.
    vpc::ConfigFile defaults;
    defaults.path = "d.conf";
    for (const vpc::SettingInfo& setting : vpc::KnownSettings()) {
        // Settings without a default are left out, as their placeholder isn't meant to be read as
        // a value.
        if (setting.initial != nullptr) defaults.entries.push_back(*all.Find(setting.variable));
    }
    vpc::ConfigFile none = Parsed("");
    vpc::Settings fromFile, plain;
    // The defaults written to the file have to match the ones built into Settings. An empty file
    // gives the latter, so a default changed in just one place fails here.
    ASSERT_FALSE(Read(defaults, fromFile));
    ASSERT_FALSE(Read(none, plain));
    EXPECT_EQ(fromFile.speed, plain.speed);
    EXPECT_EQ(fromFile.heap, plain.heap);
    EXPECT_EQ(fromFile.bootMode, plain.bootMode);
    EXPECT_EQ(fromFile.bootAttribute, plain.bootAttribute);
    EXPECT_EQ(fromFile.aspect, plain.aspect);
    EXPECT_EQ(fromFile.hold, plain.hold);
}

TEST(Printable, ControlCharactersAndBytesThatAreNotUtf8AreShownInHex) {
    // Well-formed UTF-8 of two, three and four bytes passes unchanged. Where a sequence is broken
    // each of its bytes is shown as \x and two hex digits. Some literals are split before an "e",
    // because that letter is a hex digit and would otherwise be read as part of the escape before
    // it.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"tab\there", "tab\\x09here"},
        {"\x1b[2J", "\\x1b[2J"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac \xf0\x9f\x98\x80",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc3", "\\xc3"},                             // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\x7f", "\\x7f"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(vpc::Printable(text), expected) << text;
}

}  // namespace config

}  // namespace
}  // namespace zelmot_test
