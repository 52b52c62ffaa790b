// The grammar of scripted keys and snapshot points that the host's settings
// and the DOS test image share, at both widths they count in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/shared/script_grammar.h"

namespace zelmot_test {
namespace {

// Feeds short texts to the key and snapshot-point parsers and checks both the verdict and what was
// handed over on the way. The parsers take a span and pass each item they read to a callback,
// which collects it and may refuse it, making the whole parse fail. They are instantiated with
// 32-bit and 64-bit numbers, and the tests pin down where each width overflows.
script::Span Of(const char* text) { return {text, text + std::strlen(text)}; }

// Collects the keys into a vector that is emptied first, so one vector can serve several calls.
// The callback refuses a key once room keys are held, which is how a taker with a fixed table
// behaves.
template <typename Number>
bool Keys(const char* text, std::vector<script::Key<Number>>& keys, std::size_t room = 100) {
    keys.clear();
    return script::ParseKeys<Number>(Of(text), [&](const script::Key<Number>& key) {
        if (keys.size() == room) return false;
        keys.push_back(key);
        return true;
    });
}

TEST(ScriptGrammar, KeysAsTheyAreWritten) {
    using Key = script::Key<std::uint64_t>;
    // Describes the first key alone; later ones are checked by count. For a text without keys the
    // fields after count are fillers that the loop skips.
    struct Case {
        const char* text;
        bool ok;
        std::size_t count;
        Key::Kind kind;
        std::uint8_t code;
        Key::When when;
        std::uint64_t at;  // of the first key
    };
    const Case cases[] = {
        {"esc@200", true, 1, Key::Kind::Scan, 0x01, Key::When::Poll, 200},
        {"esc-up@start", true, 1, Key::Kind::Scan, 0x81, Key::When::Start, 0},
        {"ctrl-break@3", true, 1, Key::Kind::CtrlBreak, 0, Key::When::Poll, 3},
        {"0x1C@0ms", true, 1, Key::Kind::Scan, 0x1C, Key::When::Milliseconds, 0},
        {"0X1c@2500ms", true, 1, Key::Kind::Scan, 0x1C, Key::When::Milliseconds, 2500},
        {" esc@1 ,\tesc@2 ", true, 2, Key::Kind::Scan, 0x01, Key::When::Poll, 1},
        {"  \t ", true, 0, {}, 0, {}, 0},
        {"", true, 0, {}, 0, {}, 0},
        {"esc@007", true, 1, Key::Kind::Scan, 0x01, Key::When::Poll, 7},
        {"esc@18446744073709551615", true, 1, Key::Kind::Scan, 0x01, Key::When::Poll, 18446744073709551615u},
    };
    for (const Case& c : cases) {
        std::vector<Key> keys;
        ASSERT_EQ(Keys(c.text, keys), c.ok) << c.text;
        ASSERT_EQ(keys.size(), c.count) << c.text;
        // Blank and empty texts are valid and give no keys, so there is no first key to look at.
        if (keys.empty()) continue;
        EXPECT_EQ(keys[0].kind, c.kind) << c.text;
        EXPECT_EQ(keys[0].code, c.code) << c.text;
        EXPECT_EQ(keys[0].when, c.when) << c.text;
        EXPECT_EQ(keys[0].at, c.at) << c.text;
    }
}

TEST(ScriptGrammar, MalformedKeysAreRefused) {
    // The poll count starts at 1, so esc@0 is refused though 0ms is fine. Names are lower case, a
    // hex code has exactly two digits after 0x, blanks may stand around a key but not around its
    // @, and a comma must have a key on both sides.
    for (const char* text : {"esc@0",
                             "esc@ms",
                             "esc@-1",
                             "esc@1.5",
                             "esc",
                             "@1",
                             "esc @1",
                             "esc@ 1",
                             "esc@1@2",
                             "Esc@1",
                             "0x1@1",
                             "0x123@1",
                             "0x1G@1",
                             "1C@1",
                             "esc@1,",
                             "esc@1,,esc@2",
                             ",esc@1",
                             "esc@18446744073709551616",
                             "esc@99999999999999999999ms",
                             "esc@startms"}) {
        std::vector<script::Key<std::uint64_t>> keys;
        EXPECT_FALSE(Keys(text, keys)) << text;
    }
}

TEST(ScriptGrammar, NumbersStopAtTheLayersWidth) {
    std::vector<script::Key<std::uint32_t>> narrow;
    // 4294967295 is the largest 32-bit number. One more would wrap to 0, and 42949672950 overflows
    // when its last digit multiplies the value by ten, so both kinds of overflow must be caught.
    EXPECT_TRUE(Keys("esc@4294967295", narrow));
    EXPECT_EQ(narrow[0].at, 4294967295u);
    EXPECT_TRUE(Keys("esc@4294967290ms", narrow));
    EXPECT_FALSE(Keys("esc@4294967296", narrow));
    EXPECT_FALSE(Keys("esc@42949672950", narrow));
    std::vector<script::Key<std::uint64_t>> wide;
    EXPECT_TRUE(Keys("esc@4294967296", wide));
    EXPECT_EQ(wide[0].at, 4294967296u);
}

TEST(ScriptGrammar, ATakerMayRefuseAKey) {
    // The DOS test image keeps 32 at most.
    std::vector<script::Key<std::uint32_t>> keys;
    // The third key is well formed; the parse fails because the callback returns false for it.
    EXPECT_TRUE(Keys("esc@1,esc@2", keys, 2));
    EXPECT_FALSE(Keys("esc@1,esc@2,esc@3", keys, 2));
}

TEST(ScriptGrammar, SnapshotPoints) {
    using Point = script::Point<std::uint32_t>;
    struct Case {
        const char* text;
        bool ok;
        // Points delivered before a mistake stay with the caller: "1,,2" fails, yet frame 1 has
        // been handed over. Whoever collects points must go by the result and not by what arrived.
        std::vector<std::uint32_t> frames;
        int modes, exits;
    };
    const Case cases[] = {
        {"1,14,mode,exit", true, {1, 14}, 1, 1},
        {" mode , 200 ,mode", true, {200}, 2, 0},
        {"", true, {}, 0, 0},
        {" ", true, {}, 0, 0},
        {"4294967295", true, {4294967295u}, 0, 0},
        {"0", false, {}, 0, 0},
        {"1,,2", false, {1}, 0, 0},
        {"4294967296", false, {}, 0, 0},
        {"modes", false, {}, 0, 0},
        {"exit,1x", false, {}, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> frames;
        int modes = 0, exits = 0;
        // The callback accepts everything, so a failure here comes from the grammar or the
        // number's width.
        const bool ok = script::ParsePoints<std::uint32_t>(Of(c.text), [&](const Point& point) {
            if (point.kind == Point::Kind::Mode) ++modes;
            else if (point.kind == Point::Kind::Exit) ++exits;
            else frames.push_back(point.frame);
            return true;
        });
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(frames, c.frames) << c.text;
        EXPECT_EQ(modes, c.modes) << c.text;
        EXPECT_EQ(exits, c.exits) << c.text;
    }
}

}  // namespace
}  // namespace zelmot_test
