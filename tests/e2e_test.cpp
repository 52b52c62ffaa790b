// The built zelmot.exe, run headless as a process: its trace, exit code,
// and the screens it leaves in its snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "machine_fixture.h"
#include "assetlib/palette.h"
#include "assetlib/png_io.h"
#include "process.h"

namespace zelmot_test {
namespace {

namespace fs = std::filesystem;

// Each test works in a scratch folder of its own holding a copy of the program. Run starts that
// copy and leaves t.jsonl and the folder d there; Trace, Shape, Polls and Snapshot then read those
// files, so they mean something only after Run. Where a test calls Run in a loop, the results have
// to be checked before the next round, since the file names are the same.
class EndToEnd : public ::testing::Test {
protected:
    ScratchFolder folder;

    void SetUp() override { fs::copy_file(ZELMOT_EXE_PATH, folder.path() / "zelmot.exe"); }

    // emplace leaves a key that is already in the map alone, so a test's own setting wins over
    // these defaults: {"ZELMOT_SPEED", "warp"} stays "warp". The relative names t.jsonl and d must
    // match the ones Trace and Snapshot open. The map is taken by value, so the additions do not
    // reach the caller.
    ProcessResult Run(std::map<std::string, std::string> env) {
        env.emplace("ZELMOT_VIDEO", "none");
        env.emplace("ZELMOT_SPEED", "max");
        env.emplace("ZELMOT_TRACE", "t.jsonl");
        env.emplace("ZELMOT_SNAPSHOT_DIR", "d");
        return RunProcess((folder.path() / "zelmot.exe").string(), folder.path(), env);
    }
    std::vector<std::string> Trace() {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(folder.path() / "t.jsonl"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The trace as (event, how many in a row).
    std::vector<std::pair<std::string, int>> Shape() {
        std::vector<std::pair<std::string, int>> shape;
        for (const std::string& line : Trace()) {
            // A trace line opens with {"ev":" which is 7 characters, so the name runs from index 7
            // to the next quote: {"ev":"poll"... gives poll. A line shorter than 7 characters
            // would make substr throw.
            const std::string ev = line.substr(7, line.find('"', 7) - 7);
            // Only neighbours are merged: 256 dac lines in a row become one entry, while
            // alternating vram and poll lines stay separate. Expected lists have to be written in
            // the same merged form.
            if (!shape.empty() && shape.back().first == ev) {
                ++shape.back().second;
            } else {
                shape.emplace_back(ev, 1);
            }
        }
        return shape;
    }
    std::string Snapshot(const std::string& file) { return ReadFile(folder.path() / "d" / file); }
    // A cell is two bytes, the character and then its attribute. Rows and columns count from 1 and
    // the range includes both ends: with 80 columns, row 25, column 30 is at (24 * 80 + 29) * 2 =
    // 3898, its attribute at 3899. The index is not checked, so the snapshot must reach that far.
    static std::string Cells(const std::string& text, int columns, int row, int from, int to, bool attributes = false) {
        std::string s;
        for (int c = from; c <= to; ++c) s += text[((row - 1) * columns + c - 1) * 2 + (attributes ? 1 : 0)];
        return s;
    }
    int Polls() {
        const auto lines = Trace();
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("{\"ev\":\"poll\"", 0) == 0;
        }));
    }
};

TEST_F(EndToEnd, ARunFollowsTheSequenceAndEndsWithTheCredits) {
    const ProcessResult r = Run({{"ZELMOT_KEYS", "esc@200"}, {"ZELMOT_SNAPSHOT_AT", "mode,exit"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    // The whole run, from the cleared screen to the exit.
    std::vector<std::pair<std::string, int>> expected = {
        {"textmem", 1}, {"textmode", 1}, {"cursor", 1}, {"color", 1},  {"text", 1},   {"alloc", 3}, {"open", 1},
        {"length", 1},  {"seek", 1},     {"text", 14},  {"length", 1}, {"seek", 1},   {"mode", 1},  {"dac", 256},
        {"close", 1},   {"wait", 1},     {"vram", 200}, {"open", 1},   {"length", 1}, {"seek", 1},  {"close", 1}};
    // Frames 1-200 present and poll; frames 201-266 fade 17 entries between.
    for (int frame = 1; frame <= 200; ++frame) expected.insert(expected.end(), {{"vram", 1}, {"poll", 1}});
    // These are 66 frames, so with the 200 before them the run polls 266 times, the total checked
    // below.
    for (int frame = 201; frame <= 266; ++frame) {
        expected.insert(expected.end(), {{"vram", 1}, {"dac", 17}, {"poll", 1}});
    }
    // Buffers back, 80 x 25 through the BIOS and then through the console,
    // the credits' segments line by line, the exit.
    expected.insert(expected.end(), {{"release", 3}, {"mode", 1}, {"textmode", 1}, {"color", 1}, {"endline", 1}});
    // The numbers are the coloured pieces in each line of the credits; every piece sets its colour
    // and then writes its text, and one endline closes the line.
    for (const int segments : {6, 4, 3, 5, 7}) {
        for (int i = 0; i < segments; ++i) expected.insert(expected.end(), {{"color", 1}, {"text", 1}});
        expected.push_back({"endline", 1});
    }
    // An empty line follows the last of these, and Shape folds the two endlines in a row into one
    // entry, so the entry just pushed becomes 2.
    expected.back().second = 2;
    expected.insert(expected.end(), {{"color", 1}, {"text", 1}, {"endline", 2}, {"color", 1}, {"exit", 1}});
    EXPECT_EQ(Shape(), expected);
    const auto lines = Trace();
    // Shape drops the fields, so the order of the buffer ids and the mode numbers is checked on
    // the lines themselves.
    const auto release = std::find(lines.begin(), lines.end(), "{\"ev\":\"release\",\"id\":1,\"size\":64000}");
    ASSERT_NE(release, lines.end());
    EXPECT_EQ(std::vector(release, release + 6),
              (std::vector<std::string>{"{\"ev\":\"release\",\"id\":1,\"size\":64000}",
                                        "{\"ev\":\"release\",\"id\":2,\"size\":64000}",
                                        "{\"ev\":\"release\",\"id\":3,\"size\":64000}", "{\"ev\":\"mode\",\"mode\":3}",
                                        "{\"ev\":\"textmode\",\"mode\":3}", "{\"ev\":\"color\",\"color\":3}"}));
    // The trace ends with text, two endlines, color and exit, so the last text is fifth from the
    // end.
    EXPECT_EQ(lines[lines.size() - 5],
              "{\"ev\":\"text\",\"col\":1,\"row\":8,\"attr\":15,\"text\":\"        - UFO:s are here! \"}");
    EXPECT_EQ(lines[1], "{\"ev\":\"textmode\",\"mode\":259}");
    EXPECT_EQ(lines[2], "{\"ev\":\"cursor\",\"col\":30,\"row\":25}");
    EXPECT_EQ(lines[4], "{\"ev\":\"text\",\"col\":30,\"row\":25,\"attr\":3,\"text\":\"Creating connection\"}");
    // The message starts at column 30 and has 19 characters, so the first dot lands at column 49
    // and the fourteenth at 62. That is why the loading screen is read from 30 to 62 (33 cells)
    // and its cursor is at 63.
    EXPECT_EQ(lines[11], "{\"ev\":\"text\",\"col\":49,\"row\":25,\"attr\":3,\"text\":\".\"}");
    EXPECT_EQ(lines.back(), "{\"ev\":\"exit\",\"code\":0}");
    EXPECT_EQ(Polls(), 266);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "{\"ev\":\"close\",\"reads\":27002}"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "{\"ev\":\"close\",\"reads\":1400}"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "{\"ev\":\"wait\",\"ms\":100}"), lines.end());

    // mode-2: the loading screen just before graphics: the message and 14 dots.
    const std::string loading = Snapshot("mode-2.text");
    EXPECT_EQ(Cells(loading, 80, 25, 30, 62), "Creating connection..............");
    EXPECT_EQ(Cells(loading, 80, 25, 30, 62, true), std::string(33, '\x03'));
    EXPECT_EQ(Snapshot("mode-2.json"), "{\"mode\":3,\"rows\":50,\"cursor\":[63,25],\"attr\":3}\n");

    const std::string credits = Snapshot("exit.text");
    EXPECT_EQ(Cells(credits, 80, 8, 9, 25), "- UFO:s are here!");
    // The last text is on row 8 and two line ends follow it, which puts the cursor at column 1 of
    // row 10.
    EXPECT_EQ(Snapshot("exit.json"), "{\"mode\":3,\"rows\":25,\"cursor\":[1,10],\"attr\":7}\n");
}

TEST_F(EndToEnd, TheScreenShowsTheArtworkAsDrawn) {
    // Frames 1-13 show no sprite pixel, so frame 1 is the picture alone.
    const ProcessResult r = Run({{"ZELMOT_KEYS", "esc@14"}, {"ZELMOT_SNAPSHOT_AT", "1,14"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const zelmot::Palette palette = zelmot::StandardPalette();
    const zelmot::IndexedImage picture = zelmot::ReadIndexedPng(ZELMOT_ART_DIR "/picture.png", palette);
    const zelmot::IndexedImage sprite = zelmot::ReadIndexedPng(ZELMOT_ART_DIR "/sprite.png", palette);
    const std::string frame1 = Snapshot("frame-000001.vram");
    ASSERT_EQ(frame1.size(), 64000u);
    // The snapshot's bytes are char, which may be signed: without the cast a pixel of 200 could
    // read as -56 and never match. The size check above keeps the comparison inside the 320 x 200
    // screen.
    EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), frame1.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    std::string palette6(768, '\0');
    std::copy(palette.begin(), palette.end(), palette6.begin());
    EXPECT_EQ(Snapshot("frame-000001.dac"), palette6);

    // Frame 14: the fourth saucer at (-65, -8) shows its lower right corner.
    const std::string frame14 = Snapshot("frame-000014.vram");
    for (int y = 1; y <= 11; ++y) {
        for (int x = 1; x <= 4; ++x) {
            // With the sprite's corner at (-65, -8), screen (x, y) shows sprite pixel (x + 65, y +
            // 8): (1, 1) shows (66, 9) and is byte 321 of the snapshot. A sprite pixel of 255 is
            // transparent and lets the picture through.
            const std::uint8_t p = sprite.At(static_cast<std::size_t>(x + 65), static_cast<std::size_t>(y + 8));
            const std::uint8_t expected = p == 255 ? picture.At(x, y) : p;
            ASSERT_EQ(static_cast<std::uint8_t>(frame14[y * 320 + x]), expected) << x << "," << y;
        }
    }
}

// The 66 polls of the fade follow the one that sees Esc: esc@57 gives 57 + 66 = 123. A key at
// start is already there for the first poll, so it counts as frame 1. In the last case neither
// another key before Esc nor its release during the fade changes the count, 30 + 66 = 96.
TEST_F(EndToEnd, EscAtFrameNMeansNPlus66PortReads) {
    struct Case {
        const char* keys;
        int polls;
    };
    for (const Case c :
         {Case{"esc@1", 67}, Case{"esc@start", 67}, Case{"esc@57", 123}, Case{"0x1C@3,esc@30,esc-up@31", 96}}) {
        const ProcessResult r = Run({{"ZELMOT_KEYS", c.keys}, {"ZELMOT_SNAPSHOT_AT", "exit"}});
        EXPECT_EQ(r.exitCode, 0) << c.keys << r.err;
        EXPECT_EQ(Polls(), c.polls) << c.keys;
        EXPECT_EQ(Snapshot("exit.json"), "{\"mode\":3,\"rows\":25,\"cursor\":[1,10],\"attr\":7}\n") << c.keys;
    }
}

// A failure puts exactly one runtime error line on standard output, with the number that is also
// the exit code, and one explaining line on standard error.
TEST_F(EndToEnd, FailuresReportOnStandardOutputOnly) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        std::map<std::string, std::string> env;
        int code;
        const char* help;  // what standard error says it means, after "zelmot: "
    };
    // The limits are tested from just below: 191999 is one byte less than the three 64000-byte
    // buffers take.
    const Case cases[] = {
        {"no asset file",
         [](const fs::path& d) { fs::rename(d / "zelmot.exe", d / "zelmot.bin"); },
         {},
         2,
         "no zelmot.exe in FOLDER (the program, with its art at its end, is looked for there"},
        {"read-only",
         [](const fs::path& d) { fs::permissions(d / "zelmot.exe", fs::perms::owner_read | fs::perms::owner_exec); },
         {},
         5,
         "FOLDER/zelmot.exe is read-only"},
        {"too short",
         [](const fs::path& d) {
             fs::copy_file(d / "zelmot.exe", d / "zelmot.bin");
             // One less than 28402, the sum of the two read counts (27002 and 1400) that the full
             // run expects.
             fs::resize_file(d / "zelmot.exe", 28401);
         },
         {},
         100,
         "FOLDER/zelmot.exe ends before the intro's art does"},
        {"heap too small",
         [](const fs::path&) {},
         {{"ZELMOT_HEAP", "191999"}},
         203,
         "not enough heap for the intro's buffers: 191999 bytes (ZELMOT_HEAP"},
        {"another folder",
         [](const fs::path& d) {
             fs::rename(d / "zelmot.exe", d / "zelmot.bin");
             fs::create_directory(d / "art dir");
         },
         {{"ZELMOT_DIR", "art dir"}},
         2,
         "no zelmot.exe in FOLDER/art dir ("},
    };
    for (const Case& c : cases) {
        ScratchFolder own;
        fs::copy_file(ZELMOT_EXE_PATH, own.path() / "zelmot.exe");
        // arrange has to run before the program is chosen, because the zelmot.bin it may leave
        // decides which file is started.
        c.arrange(own.path());
        // Where the asset file is missing or cut short, a whole copy runs.
        const std::string program = fs::exists(own.path() / "zelmot.bin") ? (own.path() / "zelmot.bin").string()
                                                                          : (own.path() / "zelmot.exe").string();
        std::map<std::string, std::string> env = c.env;
        env["ZELMOT_VIDEO"] = "none";
        env["ZELMOT_SPEED"] = "max";
        // Should a case not fail as expected, Esc at the first frame still ends the run.
        env["ZELMOT_KEYS"] = "esc@1";
        const ProcessResult r = RunProcess(program, own.path(), env);
        EXPECT_EQ(r.exitCode, c.code) << c.name;
        char number[8];
        std::snprintf(number, sizeof number, "%03d", c.code);
        EXPECT_TRUE(std::regex_match(r.out, std::regex(std::string("Runtime error ") + number +
                                                       " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
            << c.name << ": " << r.out;
        std::string help = std::string("zelmot: ") + c.help;
        // The folder differs from run to run, so the table holds a placeholder. The path is made
        // canonical to match the one reported, also where the temporary folder is reached through
        // a link.
        if (const auto at = help.find("FOLDER"); at != std::string::npos) {
            help.replace(at, 6, fs::canonical(own.path()).string());
        }
        EXPECT_EQ(r.err.rfind(help, 0), 0u) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    }
}

TEST_F(EndToEnd, MalformedSettingsStopBeforeAnythingHappens) {
    const ProcessResult r = Run({{"ZELMOT_SPEED", "warp"}, {"ZELMOT_SNAPSHOT_AT", "exit"}});
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ZELMOT_SPEED"), std::string::npos);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    // Run asked for this trace, so its absence shows that the settings are checked before the file
    // is created.
    EXPECT_FALSE(fs::exists(folder.path() / "t.jsonl"));
}

TEST_F(EndToEnd, CtrlBreakAfterTheDotsEndsTheRunAtTheCredits) {
    // The break at frame 3 stays pending while the intro draws and takes effect at the next
    // console output. Esc at frame 5 is what brings the run there.
    const ProcessResult r = Run({{"ZELMOT_KEYS", "ctrl-break@3,esc@5"}, {"ZELMOT_SNAPSHOT_AT", "exit"}});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "");
    const std::string screen = Snapshot("exit.text");
    // The credits begin with a line end, so their first text would go on row 2; the ^C stands in
    // its place.
    EXPECT_EQ(Cells(screen, 80, 2, 1, 3), "^C ");
    EXPECT_EQ(Cells(screen, 80, 3, 1, 3), "   ");  // no credits box
    EXPECT_EQ(Trace().back(), "{\"ev\":\"exit\",\"code\":255}");
}

TEST_F(EndToEnd, CtrlBreakWhileLoadingEndsOnTheTextScreen) {
    const ProcessResult r = Run({{"ZELMOT_KEYS", "ctrl-break@start"}, {"ZELMOT_SNAPSHOT_AT", "exit"}});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.err, "") << "the run ends by itself: no warning that nothing can end it";
    const std::string screen = Snapshot("exit.text");
    // The ^C fills columns 49 and 50, where the dots would have begun, and the cursor then moves
    // to the start of row 26, which this 50-row screen still has.
    EXPECT_EQ(Cells(screen, 80, 25, 30, 50), "Creating connection^C");
    EXPECT_EQ(Snapshot("exit.json"), "{\"mode\":3,\"rows\":50,\"cursor\":[1,26],\"attr\":3}\n");
}

}  // namespace
}  // namespace zelmot_test
