// The two loaders on crafted asset files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "asset_builder.h"
#include "assets/loaders.h"
#include "intro/globals.h"
#include "machine_fixture.h"

namespace zelmot_test {
namespace {

// Checks that the picture and sprite loaders decode regions measured from the end of a file and
// turn bad files into process exit codes. The base fixture boots a machine, shows the loading
// message and owns the 64000-byte target; tests write a crafted zelmot.exe into the scratch
// folder, call Load and inspect pixels, palette, text cells or the trace. The derived fixture also
// points the global SpriteBuffer at its own memory, because LoadSprite takes no destination. Both
// buffers start with a marker value, so untouched bytes stand out.
class LoaderTest : public MachineTest {
protected:
    ScratchFolder folder;
    std::vector<std::uint8_t> target = std::vector<std::uint8_t>(64000, 0xEE);

    void SetUp() override {
        vpc::Settings s = HeadlessSettings();
        s.tracePath = (folder.path() / "trace.jsonl").string();
        BootMachine(s);
        SetTextMode(259);
        MoveCursor(30, 25);
        SetTextColor(3);
        WriteText("Creating connection");
    }
    void Load() { LoadPicture("zelmot.exe", FarBuffer{target.data()}); }
    // Behind the message on row 25 of the 80-column loading screen.
    std::string Dots() {
        std::string s;
        // The 19-character message starts at 1-based column 30 and ends at 48, so the next cell
        // has zero-based index 48. Sixteen cells are read, which lets a fifteenth dot show up. The
        // width is a constant because callers read after Load, when the mode is already 0x13.
        for (int column = 48; column < 64; ++column)
            s += static_cast<char>(machine().vga.Text()[(24 * 80 + column) * 2]);
        return s;
    }
};

std::vector<std::uint8_t> Gradient() {
    std::vector<std::uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
    return palette;
}

// A pair of count and colour paints count + 1 pixels, and the output position runs on linearly:
// the first four runs start at 0, 256, 320 and 576, the next at 676.
TEST_F(LoaderTest, ExpandsRunsStraightThroughRowsWithFourteenDots) {
    TrailerParts parts;
    parts.pairs = {{255, 7}, {63, 8}};  // 256 + 64 pixels: row 0 in two runs
    parts.pairs.push_back({255, 9});    // 256 more: row 1 up to column 255
    parts.pairs.push_back({99, 10});    // 100 more: crosses into row 2, ends at its column 35
    for (int i = 0; i < 200; ++i) parts.pairs.push_back({255, static_cast<std::uint8_t>(2 + i % 14)});
    parts.palette = Gradient();
    folder.Write("zelmot.exe", BuildTrailer(parts));
    Load();

    EXPECT_EQ(target[0], 7);
    EXPECT_EQ(target[255], 7);
    EXPECT_EQ(target[256], 8);
    EXPECT_EQ(target[319], 8);
    EXPECT_EQ(target[320], 9);
    EXPECT_EQ(target[575], 9);
    EXPECT_EQ(target[576], 10);
    EXPECT_EQ(target[675], 10);
    EXPECT_EQ(target[676], 2);
    EXPECT_EQ(Dots(), "..............  ");
    EXPECT_EQ(machine().vga.Mode(), 0x13);
    for (int k = 0; k < 256; ++k) {
        const vpc::Rgb6 c = machine().vga.Entry(static_cast<std::uint8_t>(k));
        // Entry k comes from palette bytes 3k to 3k + 2, so for k = 200 red is 600 % 64 = 24 and
        // blue is 26.
        ASSERT_EQ(c.red, (3 * k) % 64);
        ASSERT_EQ(c.blue, (3 * k + 2) % 64);
    }
}

TEST_F(LoaderTest, EveryPairIsReadWhateverThePicturesNeed) {
    struct Case {
        std::uint8_t count;     // of every one of the 13117 pairs
        std::uint32_t covered;  // target bytes written
    };
    // Count 0 paints one pixel per pair, 13117 in all. Count 4 would paint 5 * 13117 = 65585, so
    // output must stop at 64000 while the remaining pairs are still read.
    for (const Case c : {Case{0, 13117}, Case{4, 64000}, Case{255, 64000}}) {
        SetUp();
        TrailerParts parts;
        for (int i = 0; i < 13117; ++i) parts.pairs.push_back({c.count, static_cast<std::uint8_t>(i % 2 ? 5 : 6)});
        folder.Write("zelmot.exe", BuildTrailer(parts));
        std::fill(target.begin(), target.end(), 0xEE);
        Load();
        machine().trace.Close();
        EXPECT_NE(target[c.covered - 1], 0xEE) << int{c.count};
        // A full picture leaves no byte after the covered part, and index 64000 would be outside
        // the vector.
        if (c.covered < 64000) {
            EXPECT_EQ(target[c.covered], 0xEE) << int{c.count};
        }
        EXPECT_EQ(Dots(), "..............  ") << int{c.count};
        std::ifstream trace(folder.path() / "trace.jsonl");
        std::string line, last;
        while (std::getline(trace, line)) {
            if (line.find("\"close\"") != std::string::npos) last = line;
        }
        // 13117 pairs of two bytes plus 768 palette bytes make 27002 reads, whatever the count.
        EXPECT_EQ(last, "{\"ev\":\"close\",\"reads\":27002}") << int{c.count};
    }
}

TEST_F(LoaderTest, JunkBeforeTheTrailerChangesNothing) {
    TrailerParts parts;
    parts.pairs = RowRuns([](int row, int run) { return static_cast<std::uint8_t>(2 + (row + run) % 14); });
    parts.palette = Gradient();
    const std::vector<std::uint8_t> trailer = BuildTrailer(parts);
    folder.Write("zelmot.exe", trailer);
    Load();
    const std::vector<std::uint8_t> alone = target;

    std::vector<std::uint8_t> withJunk(12345 + trailer.size(), 0x5A);
    std::copy(trailer.begin(), trailer.end(), withJunk.end() - static_cast<std::ptrdiff_t>(trailer.size()));
    folder.Write("zelmot.exe", withJunk);
    BootMachine();
    // Wipes the first result, so equality below can only come from the second load.
    std::fill(target.begin(), target.end(), 0);
    Load();
    EXPECT_EQ(target, alone);
    // The last pixel belongs to row 199, run 63: 262 % 14 is 10, so the colour is 12.
    EXPECT_EQ(target[320 * 199 + 319], 2 + (199 + 63) % 14);
}

TEST_F(LoaderTest, PaletteBytesAboveSixtyThreeKeepTheirLowSixBits) {
    TrailerParts parts;
    parts.palette.assign(768, 0xC5);
    folder.Write("zelmot.exe", BuildTrailer(parts));
    Load();
    // 0xC5 is 197, and 197 % 64 leaves 5.
    EXPECT_EQ(machine().vga.Entry(200), (vpc::Rgb6{5, 5, 5}));
}

// Files too short for a region: error 100, with the screen as it was.
TEST_F(LoaderTest, ShortFilesFailWithError100BeforeTheFirstDot) {
    for (const std::size_t size : {0u, 1u, 27001u}) {
        folder.Write("zelmot.exe", std::vector<std::uint8_t>(size, 1));
        // EXPECT_EXIT runs the call in a child process, so the exit doesn't end the test run and
        // the next size starts from the same machine. The largest size is one byte short of 27002.
        EXPECT_EXIT(Load(), ::testing::ExitedWithCode(100), "") << size;
    }
}

TEST_F(LoaderTest, MissingReadOnlyAndFolderFailAtTheOpen) {
    EXPECT_EXIT(Load(), ::testing::ExitedWithCode(2), "");
    // A directory of the same name exists but can't be opened as a file, hence code 5 instead of
    // 2. It has to be removed before Write can create the file.
    std::filesystem::create_directory("zelmot.exe");
    EXPECT_EXIT(Load(), ::testing::ExitedWithCode(5), "");
    std::filesystem::remove("zelmot.exe");
    folder.Write("zelmot.exe", BuildTrailer({}));
    std::filesystem::permissions("zelmot.exe", std::filesystem::perms::owner_read);
    EXPECT_EXIT(Load(), ::testing::ExitedWithCode(5), "");
}

class SpriteLoaderTest : public LoaderTest {
protected:
    std::vector<std::uint8_t> sprite = std::vector<std::uint8_t>(64000, 0x77);
    void SetUp() override {
        LoaderTest::SetUp();
        SpriteBuffer = FarBuffer{sprite.data()};
    }
    // The global outlives the fixture, so it must not keep pointing into the sprite vector once
    // that is destroyed.
    void TearDown() override { SpriteBuffer = FarBuffer{}; }
};

TEST_F(SpriteLoaderTest, RowsLandAtScreenStrideAndNothingElseChanges) {
    TrailerParts parts;
    for (int i = 0; i < 1400; ++i) parts.sprite[i] = static_cast<std::uint8_t>(i % 251);
    for (const std::size_t junk : {0u, 999u}) {
        std::vector<std::uint8_t> file(junk, 0x33);
        const std::vector<std::uint8_t> trailer = BuildTrailer(parts);
        file.insert(file.end(), trailer.begin(), trailer.end());
        folder.Write("zelmot.exe", file);
        std::fill(sprite.begin(), sprite.end(), 0x77);
        LoadSprite();
        for (int offset = 0; offset < 64000; ++offset) {
            const int row = offset / 320, column = offset % 320;
            // The 1400 source bytes are 20 rows of 70, spread to a stride of 320. Offset 325 is
            // row 1, column 5, and expects source byte 75; offset 70 lies right of the sprite and
            // keeps 0x77.
            const int expected = row < 20 && column < 70 ? (row * 70 + column) % 251 : 0x77;
            ASSERT_EQ(sprite[offset], expected) << "offset " << offset << " junk " << junk;
        }
    }
}

TEST_F(SpriteLoaderTest, AFileWithoutACompleteSpriteRegionFailsWithError100) {
    // 27002 bytes: enough for the picture, not for the sprite.
    folder.Write("zelmot.exe", std::vector<std::uint8_t>(27002, 4));
    Load();
    EXPECT_EXIT(LoadSprite(), ::testing::ExitedWithCode(100), "");
    // One byte less than the 27002 + 1400 = 28402 that both regions take together.
    folder.Write("zelmot.exe", std::vector<std::uint8_t>(28401, 4));
    EXPECT_EXIT(LoadSprite(), ::testing::ExitedWithCode(100), "");
}

}  // namespace
}  // namespace zelmot_test
