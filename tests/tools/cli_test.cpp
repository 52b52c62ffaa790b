// The command-line tools as the build and the team use them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "assetlib/png_io.h"
#include "test_support.h"
#include "assetlib/trailer_codec.h"

namespace zelmot {
namespace {

using ::testing::HasSubstr;
using testing::ReadBytes;
using testing::TempDir;
using namespace trailer;

using testing::Q;

const std::string AssetsProgram = Q(ZELMOT_ASSETS_EXE);
const std::string AssetsPath = ZELMOT_ASSETS_EXE;

// The tool with these arguments.
std::vector<std::string> Assets(std::vector<std::string> args) {
    // The runner takes the program as the first element, ahead of its arguments.
    args.insert(args.begin(), AssetsPath);
    return args;
}

// Counts newlines, so a last line without one is not counted. A count of 1 for an error message
// therefore means one finished line.
std::size_t Lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

class Cli : public ::testing::Test {
protected:
    // Each test gets a fresh directory holding both PNGs, while the images stay in memory as the
    // reference for what unpacking returns. The picture is made to need 10000 pairs, which the
    // figures below depend on.
    void SetUp() override {
        picture = testing::PictureWithRuns(10000);
        sprite = testing::SampleSprite();
        WriteIndexedPng((dir / "picture.png").string(), picture, StandardPalette());
        WriteIndexedPng((dir / "sprite.png").string(), sprite, StandardPalette(), TransparentIndex);
    }

    // Both names are taken relative to the test's directory, and the sprite is the one from SetUp.
    // The exit code is not checked here, so a caller that needs the packed file must assert it
    // first.
    testing::RunResult Pack(const std::string& out, const std::string& pic = "picture.png") {
        return testing::Run(Assets({"pack", dir / pic, dir / "sprite.png", "-o", dir / out}), dir);
    }

    TempDir dir;
    IndexedImage picture;
    IndexedImage sprite;
};

TEST_F(Cli, PackThenUnpackGivesTheArtBack) {
    ASSERT_EQ(Pack("trailer.bin").exitCode, 0);
    EXPECT_EQ(ReadBytes(dir / "trailer.bin").size(), TrailerBytes);

    const auto r = testing::Run(Assets({"unpack", dir / "trailer.bin", "-o", dir / "out"}), dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadIndexedPng((dir / "out/picture.png").string(), StandardPalette()).pixels, picture.pixels);
    EXPECT_EQ(ReadIndexedPng((dir / "out/sprite.png").string(), StandardPalette()).pixels, sprite.pixels);
    EXPECT_TRUE(std::filesystem::exists(dir / "out/palette.png"));
    // The stream has a fixed 13117 pairs. The picture takes 10000 and covers the 64000 pixels of
    // the screen; the other 13117 - 10000 = 3117 are filler of one pixel each, which makes 64000 +
    // 3117 = 67117 pixels.
    for (const char* line :
         {"pairs: 13117\n", "picture pairs: 10000\n", "filler pairs: 3117\n",
          "pixels: 67117 (64000 on the screen, 3117 past its end)\n", "runs cross rows: no\n", "indices: 2-15\n"}) {
        EXPECT_THAT(r.out, HasSubstr(line));
    }
}

TEST_F(Cli, PackIsReproducible) {
    ASSERT_EQ(Pack("a.bin").exitCode, 0);
    ASSERT_EQ(Pack("b.bin").exitCode, 0);
    // Two runs over the same input must agree to the byte, so nothing that varies between runs may
    // enter the block.
    EXPECT_EQ(ReadBytes(dir / "a.bin"), ReadBytes(dir / "b.bin"));
}

TEST_F(Cli, UnpackWritesIntoTheCurrentDirectoryByDefault) {
    ASSERT_EQ(Pack("trailer.bin").exitCode, 0);
    std::filesystem::create_directories(dir / "here");
    // The working directory is the subfolder, so the relative input path climbs out of it and,
    // with no -o, the output has to land inside it.
    const auto r = testing::RunIn(dir / "here", {ZELMOT_ASSETS_EXE, "unpack", "../trailer.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "here/picture.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "here/sprite.png"));
}

TEST_F(Cli, PackRefusesOverBudgetArtWithTheFigures) {
    // 20000 pairs is well past the 13117 that fit, and the file has its own name so that the
    // message can be checked for naming the right input.
    WriteIndexedPng((dir / "busy.png").string(), testing::PictureWithRuns(20000), StandardPalette());
    const auto r = Pack("trailer.bin", "busy.png");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_THAT(r.err, HasSubstr("busy.png"));
    EXPECT_THAT(r.err, HasSubstr("needs 20000 pairs, only 13117 fit"));
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    // A refused pack must not leave a result behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(dir / "trailer.bin"));
}

TEST_F(Cli, UnpackRefusesAFileTooShort) {
    testing::WriteBytes(dir / "short.exe", std::vector<std::uint8_t>(1000, 7));
    const auto r = testing::Run(Assets({"unpack", dir / "short.exe", "-o", dir / "out"}), dir);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_THAT(r.err, HasSubstr("1000 bytes"));
    // The message has to give both the size found and the size needed, 28402 bytes for the block.
    EXPECT_THAT(r.err, HasSubstr("28402"));
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
}

// A stream of single pixels covers only the top of the picture: unpack
// still writes what there is, then fails.
TEST_F(Cli, UnpackOfAShortStreamWritesWhatItHasAndFails) {
    // The sprite comes first in the block and the two-byte pairs follow it. Only the second byte
    // of each pair, the colour index, is set to 10; the first stays 0, which stands for a run of
    // one pixel. 13117 pairs thus yield 13117 pixels.
    std::vector<std::uint8_t> file(TrailerBytes, 0);
    for (std::size_t i = 0; i < PairCount; ++i) file[SpriteBytes + 2 * i + 1] = 10;
    testing::WriteBytes(dir / "thin.bin", file);
    const auto r = testing::Run(Assets({"unpack", dir / "thin.bin", "-o", dir / "out"}), dir);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_THAT(r.out, HasSubstr("pixels: 13117\n"));
    EXPECT_THAT(r.out, HasSubstr("single-pixel pairs: 13117\n"));
    EXPECT_THAT(r.out, HasSubstr("index 10: 13117\n"));
    EXPECT_THAT(r.err, HasSubstr("yields only 13117 of 64000 pixels"));
    // On rows of 320, pixel 13116 is 40 * 320 + 316, so it lies at column 316 of row 40. The next
    // pixel was never yielded and has to read as 0.
    const IndexedImage got = ReadIndexedPng((dir / "out/picture.png").string(), StandardPalette());
    EXPECT_EQ(got.At(316, 40), 10);  // pixel 13116, the last one yielded
    EXPECT_EQ(got.At(317, 40), 0);
}

TEST_F(Cli, RefusesBadUse) {
    // Covers a missing command, missing inputs, a missing -o and an unknown command.
    for (const std::string args : {"", "pack", "pack a.png b.png", "unpack", "frobnicate x"}) {
        const auto r = testing::Run(Assets(testing::Words(args)), dir);
        EXPECT_NE(r.exitCode, 0) << args;
        EXPECT_THAT(r.err, HasSubstr("usage")) << args;
    }
}

// Help and version go to standard output and end with 0, from anywhere on
// the command line; the help states the limits the tool reads within.
TEST_F(Cli, HelpAndVersionPrintToStandardOutput) {
    for (const std::string args : {"--help", "-h", "pack --help", "fit picture.png --help", "unpack x -h"}) {
        const auto r = testing::Run(Assets(testing::Words(args)), dir);
        EXPECT_EQ(r.exitCode, 0) << args;
        EXPECT_EQ(r.err, "") << args;
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins with this.
        EXPECT_EQ(r.out.rfind("Usage: zelmot-assets pack", 0), 0u) << args;
        for (const char* text :
             {"unpack FILE", "fit PICTURE", "128 MiB", "16384 pixels a side", "50000000 pixels", "100 scans", "160 MiB",
              "Exit codes", "--sprite=", "--colours=", "--frame=crop|letterbox|stretch",
              "--gravity=centre|top|bottom|left|right", "--dither=", "--program=", "--preview=", "--method="}) {
            EXPECT_THAT(r.out, HasSubstr(text)) << args;
        }
    }
    const auto r = testing::Run(Assets({"--version"}), dir);
    EXPECT_EQ(r.exitCode, 0);
    // Only the major version is fixed here, so a minor release does not break the test.
    EXPECT_EQ(r.out.rfind("zelmot-assets 1.", 0), 0u) << r.out;
    EXPECT_EQ(Lines(r.out), 2u) << r.out;
    // A file may be called --help.
    EXPECT_NE(testing::Run(Assets({"pack", "picture.png", "sprite.png", "-o", "--help"}), dir).out.rfind("Usage", 0),
              0u);
}

}  // namespace
}  // namespace zelmot
