// `zelmot-assets fit` as a user runs it: what it prints, what it refuses,
// and a fitted program that plays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "assetlib/png_io.h"
#include "test_support.h"
#include "assetlib/trailer_codec.h"

namespace zelmot {
namespace {

using ::testing::HasSubstr;
using testing::ReadBytes;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteBytes;
using namespace trailer;

const std::string AssetsProgram = ZELMOT_ASSETS_EXE;
const std::filesystem::path ExePath = ZELMOT_EXE;
const std::filesystem::path TrailerPath = ZELMOT_TRAILER;  // the shipped art, packed
const std::filesystem::path ArtFolder = ZELMOT_ART_DIR;

using testing::Q;

// Counts newlines, so a count of 1 for an error message means one line that is properly ended.
std::size_t Lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// A PNG that has only its header, claiming any size.
std::vector<std::uint8_t> PngHeaderOnly(std::uint32_t w, std::uint32_t h) {
    // The last four bytes are the chunk length, 13. They stay out of the other vector because the
    // CRC covers the type and data but not the length.
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
    std::vector<std::uint8_t> chunk{'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h}) {
        for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(v >> s));
    }
    // Eight bits a sample, RGB and no interlacing. No image data follows, so a test that expects a
    // complaint about size needs the tool to judge by the header alone.
    chunk.insert(chunk.end(), {8, 2, 0, 0, 0});
    const auto crc = static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size())));
    out.insert(out.end(), chunk.begin(), chunk.end());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
    return out;
}

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // Skips dot files, such as the .stdout and .stderr that the runner leaves in the
        // directory.
        if (name[0] != '.') names.push_back(name);
    }
    // A directory is listed in no particular order, so the names are sorted to make the result
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FitCli, PrintsWhatItDidAndWritesTheBlock) {
    TempDir dir;
    // With no --program the output is the bare block, and with no --sprite the shipped saucer is
    // used; the checks below expect both.
    const auto r = testing::Run({ZELMOT_ASSETS_EXE, "fit", ArtFolder / "coffee.jpg", "-o", dir / "t.bin"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // At most a warning about the saucer's colours.
    EXPECT_LE(Lines(r.err), 1u) << r.err;
    // A warning is allowed but not required here, though if there is one it has to be about the
    // sprite.
    if (!r.err.empty()) {
        EXPECT_THAT(r.err, HasSubstr("zelmot-assets: warning: the sprite's "));
    }
    // The measured figures vary with the fit and the machine, so only the fixed text around them
    // is matched. The pair count is fixed, because the block always holds 13117.
    for (const char* line : {"colours: 16 of 16", "pairs: 13117 (", "PSNR: ", " dB\n",
                             "sprite PSNR: ", "time: ", " s\n", "the shipped saucer"}) {
        EXPECT_THAT(r.out, HasSubstr(line));
    }
    EXPECT_EQ(ReadBytes(dir / "t.bin").size(), TrailerBytes);
}

TEST(FitCli, ASpriteOfItsOwnAndLetterbox) {
    TempDir dir;
    std::vector<std::uint8_t> rgb;
    // A plain red ship of 40 by 20, twice as wide as tall, so its shape in the block shows how the
    // tool scales it.
    for (int i = 0; i < 40 * 20; ++i) rgb.insert(rgb.end(), {250, 20, 20});
    WriteRgbPng((dir / "ship.png").string(), 40, 20, rgb);
    const auto r = testing::Run({ZELMOT_ASSETS_EXE, "fit", ArtFolder / "coffee.jpg", "--sprite", dir / "ship.png",
                                 "--frame=letterbox", "--colours", "8", "-o", dir / "t.bin"},
                                dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("letterboxed"));
    const Unpacked u = ReadTrailer(ReadBytes(dir / "t.bin"));
    // 2:1, on pixels 1.2 times as tall as wide: 20 rows of 48 columns, red.
    EXPECT_NE(u.sprite.At(47, 19), TransparentIndex);
    // Twenty rows at 2:1 with the 1.2 pixel shape take 20 * 2 * 1.2 = 48 columns. Column 47 is
    // thus the last one drawn and 48 the first transparent one.
    EXPECT_EQ(u.sprite.At(48, 0), TransparentIndex);
    // This is a palette index, and the palette holds three bytes for each colour, so the red part
    // is at three times the index. The test asks for a clear lead of red over green and blue
    // rather than exact values, since the fit chooses the palette.
    const std::size_t red = u.sprite.At(0, 0);
    EXPECT_GT(u.palette[red * 3], 2 * u.palette[red * 3 + 1]);
    EXPECT_GT(u.palette[red * 3], 2 * u.palette[red * 3 + 2]);
    // coffee.jpg is 3:2: letterboxed, rows 0-10 and 189-199 are bars.
    for (std::size_t x = 0; x < PictureWidth; ++x) {
        EXPECT_EQ(u.picture.At(x, 0), 0);
        EXPECT_EQ(u.picture.At(x, 199), 0);
    }
    // With 8 colours asked for, none of the indices 9 to 16 may appear in the picture.
    for (std::size_t k = 9; k <= 16; ++k) EXPECT_EQ(u.stats.indexCounts[k], 0u) << k;
}

using Args = std::vector<std::string>;

// One refused command line. The arguments come from a function because their paths depend on a
// temporary directory that exists only once the test is running. The expected text is a part of
// the error line, not the whole of it.
struct BadInput {
    const char* name;
    std::function<Args(const TempDir&)> args;  // writes its files, returns the arguments
    const char* expected;
};

// GoogleTest finds this by its name and argument type and prints the case's name when it fails,
// instead of the raw bytes of the struct.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class FitRefuses : public ::testing::TestWithParam<BadInput> {};

// Each case runs in its own directory. The case supplies everything but the output option, so all
// of them ask for the same out.exe and can be checked in the same way for leaving nothing behind.
TEST_P(FitRefuses, WithOneLineAndNoOutput) {
    TempDir dir;
    std::vector<std::string> argv{ZELMOT_ASSETS_EXE, "fit"};
    for (const std::string& arg : GetParam().args(dir)) argv.push_back(arg);
    argv.insert(argv.end(), {"-o", dir / "out.exe"});
    const auto r = testing::Run(argv, dir);
    EXPECT_NE(r.exitCode, 0);
    // Nothing may be reported as done before the refusal, so standard output has to stay empty.
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(GetParam().expected));
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    for (const std::string& name : FilesIn(dir.path())) {
        // Looks for the name anywhere in the file name, so a temporary file named after the output
        // is caught as well as the output itself.
        EXPECT_EQ(name.find("out.exe"), std::string::npos) << name;
    }
}

// The name of a case becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores. To add a refusal, add a case here; the test body needs no change.
INSTANTIATE_TEST_SUITE_P(
    Inputs, FitRefuses,
    ::testing::Values(BadInput{"Missing", [](const TempDir& d) -> Args { return {d / "nothing.png"}; },
                               "nothing.png: cannot open"},
                      BadInput{"NotAPicture",
                               [](const TempDir& d) -> Args {
                                   // The extension says PNG but the content does not, so the tool
                                   // has to go by the bytes.
                                   WriteBytes(d / "notes.png", std::vector<std::uint8_t>(500, 'x'));
                                   return {d / "notes.png"};
                               },
                               "notes.png: not a picture"},
                      BadInput{"Empty",
                               [](const TempDir& d) -> Args {
                                   WriteBytes(d / "empty.jpg", {});
                                   return {d / "empty.jpg"};
                               },
                               "empty.jpg: empty file"},
                      BadInput{"ZeroSized",
                               [](const TempDir& d) -> Args {
                                   // A well-formed header with a width of zero, refused before
                                   // anything can divide by it or allocate for it.
                                   WriteBytes(d / "zero.png", PngHeaderOnly(0, 10));
                                   return {d / "zero.png"};
                               },
                               "zero.png: picture has no pixels"},
                      BadInput{"Huge",
                               [](const TempDir& d) -> Args {
                                   // Both sides are past the limit, and the pixel count of
                                   // 10000000000 does not fit in 32 bits. The message has to show
                                   // the size as claimed.
                                   WriteBytes(d / "huge.png", PngHeaderOnly(100000, 100000));
                                   return {d / "huge.png"};
                               },
                               "huge.png: picture is 100000x100000, at most 16384"},
                      BadInput{"HugeButDecodable",
                               [](const TempDir& d) -> Args {
                                   // Only 20000 pixels in all, far below the pixel limit, so it is
                                   // the limit on a side alone that refuses it.
                                   WriteBytes(d / "wide.png", PngHeaderOnly(20000, 1));
                                   return {d / "wide.png"};
                               },
                               "wide.png: picture is 20000x1, at most 16384"},
                      BadInput{"TooManyPixels",
                               [](const TempDir& d) -> Args {
                                   // Each side is within 16384, but 16000 * 16000 is 256000000
                                   // pixels, so this reaches the second limit that the case above
                                   // does not.
                                   WriteBytes(d / "big.png", PngHeaderOnly(16000, 16000));
                                   return {d / "big.png"};
                               },
                               "big.png: picture is 16000x16000, at most 50000000 pixels"},
                      BadInput{"BadSprite",
                               [](const TempDir& d) -> Args {
                                   WriteBytes(d / "ship.png", std::vector<std::uint8_t>(10, 0));
                                   // The picture is a good one, so the error must name the sprite
                                   // file.
                                   return {ArtFolder / "coffee.jpg", "--sprite", d / "ship.png"};
                               },
                               "ship.png: not a picture"},
                      BadInput{"ProgramTooShort",
                               [](const TempDir& d) -> Args {
                                   // One byte less than the block, the longest program that has to
                                   // be refused for its length.
                                   WriteBytes(d / "tiny.exe", std::vector<std::uint8_t>(28401, 0));
                                   return {ArtFolder / "coffee.jpg", "--program", d / "tiny.exe"};
                               },
                               "tiny.exe: 28401 bytes, shorter than the 28402-byte"},
                      BadInput{"Colours",
                               [](const TempDir&) -> Args {
                                   // The first value above the range of 1 to 16.
                                   return {ArtFolder / "coffee.jpg", "--colours", "17"};
                               },
                               "--colours takes 1 to 16"},
                      BadInput{"Frame",
                               [](const TempDir&) -> Args {
                                   return {ArtFolder / "coffee.jpg", "--frame", "square"};
                               },
                               "--frame takes crop, letterbox or stretch, not 'square'"},
                      BadInput{"Dither",
                               [](const TempDir&) -> Args {
                                   // One above the top of the range. The message repeats the value
                                   // given.
                                   return {ArtFolder / "coffee.jpg", "--dither", "101"};
                               },
                               "--dither takes 0 to 100, not '101'"},
                      BadInput{"DitherGreedy",
                               [](const TempDir&) -> Args {
                                   // 50 is a valid amount, so the refusal comes from combining the
                                   // option with the greedy method.
                                   return {ArtFolder / "coffee.jpg", "--dither", "50", "--method", "greedy"};
                               },
                               "--dither goes with the joint fit only"},
                      BadInput{"PreviewNowhere",
                               [](const TempDir& d) -> Args {
                                   // The folder does not exist. The shared checks also require
                                   // that out.exe is not written when the preview cannot be.
                                   return {ArtFolder / "coffee.jpg", "--preview", d / "no/such/p.png"};
                               },
                               "p.png: cannot write"},
                      BadInput{"Gravity",
                               [](const TempDir&) -> Args {
                                   return {ArtFolder / "coffee.jpg", "--gravity", "middle"};
                               },
                               "--gravity takes centre, top, bottom, left or right, not 'middle'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitCli, RefusesBadUse) {
    TempDir dir;
    // The cases are no picture and no output, no output, no picture, two pictures, and an option
    // without its value.
    for (const std::string args : {"fit", "fit a.png", "fit -o x", "fit a.png b.png -o x", "fit a.png --sprite"}) {
        std::vector<std::string> argv = testing::Words(args);
        argv.insert(argv.begin(), AssetsProgram);
        const auto r = testing::Run(argv, dir);
        // Bad use ends with exactly 2, unlike the other refusals, for which the tests here expect
        // 1 or merely something other than 0.
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_THAT(r.err, HasSubstr("usage")) << args;
    }
}

// The shipped art unpacked is a screen and a sprite block: fitted again,
// they come back as they were, colour for colour.
TEST(FitCli, UnpackedArtFitsBackExactly) {
    TempDir dir;
    const std::vector<std::uint8_t> shipped = ReadBytes(TrailerPath);
    // The fit below reads the PNGs that this step writes, so the test ends here if unpacking
    // fails.
    ASSERT_EQ(testing::Run({ZELMOT_ASSETS_EXE, "unpack", TrailerPath, "-o", dir / "art"}, dir).exitCode, 0);
    const auto r = testing::Run({ZELMOT_ASSETS_EXE, "fit", dir / "art/picture.png", "--sprite", dir / "art/sprite.png",
                                 "-o", dir / "t.bin"},
                                dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("320x200, the screen itself, pixel for pixel"));
    // Identical pictures have no finite PSNR; 99.00 is the figure the tool prints for an exact
    // match.
    EXPECT_THAT(r.out, HasSubstr("PSNR: 99.00 dB"));
    const Unpacked before = ReadTrailer(shipped);
    const Unpacked after = ReadTrailer(ReadBytes(dir / "t.bin"));
    // Looks an index up in the block's own palette. The fit may number its colours differently
    // from the shipped block, so colours are compared and not indices.
    auto colour = [](const Unpacked& u, std::uint8_t v) {
        return std::array<std::uint8_t, 3>{u.palette[v * 3u], u.palette[v * 3u + 1], u.palette[v * 3u + 2]};
    };
    for (std::size_t i = 0; i < PictureSize; ++i) {
        ASSERT_EQ(colour(after, after.picture.pixels[i]), colour(before, before.picture.pixels[i])) << i;
    }
    for (std::size_t i = 0; i < SpriteBytes; ++i) {
        const std::uint8_t b = before.sprite.pixels[i];
        const std::uint8_t a = after.sprite.pixels[i];
        // A pixel has to be transparent in both blocks or in neither. This is settled first,
        // because a transparent pixel has no colour to look up.
        ASSERT_EQ(a == TransparentIndex, b == TransparentIndex) << i;
        if (b != TransparentIndex) {
            ASSERT_EQ(colour(after, a), colour(before, b)) << i;
        }
    }
}

// A ramp from black to white, 320x200, so any grey is there to take.
void WriteGreyRamp(const std::filesystem::path& path) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t y = 0; y < PictureHeight; ++y) {
        for (std::size_t x = 0; x < PictureWidth; ++x) {
            // The largest x + y is 319 + 199 = 518, so the corners come out at exactly 0 and 255.
            // Halfway, at 259, the division rounds 127.5 down to 127.
            const auto v = static_cast<std::uint8_t>((x + y) * 255 / 518);
            rgb.insert(rgb.end(), {v, v, v});
        }
    }
    WriteRgbPng(path.string(), PictureWidth, PictureHeight, rgb);
}

TEST(FitCli, WarnsWhenTheSpritesColourIsLost) {
    TempDir dir;
    WriteGreyRamp(dir / "ramp.png");
    std::vector<std::uint8_t> blue;
    // The same 40, 90, 250 appears in the warning below as #285afa.
    for (int i = 0; i < 40 * 20; ++i) blue.insert(blue.end(), {40, 90, 250});
    WriteRgbPng((dir / "ship.png").string(), 40, 20, blue);
    // One colour for a grey picture and a blue sprite: the sprite loses.
    const auto lost = testing::Run({ZELMOT_ASSETS_EXE, "fit", dir / "ramp.png", "--sprite", dir / "ship.png",
                                    "--colours", "1", "-o", dir / "t.bin"},
                                   dir);
    ASSERT_EQ(lost.exitCode, 0) << lost.err;
    EXPECT_EQ(Lines(lost.err), 1u) << lost.err;
    // The ship is counted as it is drawn in the block, 48 columns by 20 rows, so 960 pixels and
    // not the 800 of the file. The colour it turns into is left open, since that is the fit's
    // choice.
    EXPECT_THAT(lost.err, HasSubstr("zelmot-assets: warning: the sprite's blue #285afa (960 of 960 pixels) shows as "));
    EXPECT_THAT(lost.err, HasSubstr(" away in 8-bit RGB\n"));
    EXPECT_EQ(ReadBytes(dir / "t.bin").size(), TrailerBytes);
    // The shipped saucer is grey: on a grey picture nothing is lost.
    const auto kept = testing::Run({ZELMOT_ASSETS_EXE, "fit", dir / "ramp.png", "-o", dir / "u.bin"}, dir);
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    // The empty text proves that the warning depends on the colours and is not printed on each
    // fit.
    EXPECT_EQ(kept.err, "");
}

// The preview is the screen the fitted program shows in that frame.
TEST(FitCli, ThePreviewIsTheScreenOfItsFrame) {
    if (!std::filesystem::exists(ExePath)) GTEST_SKIP() << "no zelmot.exe in this build";
    TempDir dir;
    // With --program the output is a copy of the program with the new block at its end, so it can
    // be run directly.
    const auto r = testing::Run({ZELMOT_ASSETS_EXE, "fit", ArtFolder / "coffee.jpg", "--program", ExePath, "--preview",
                                 dir / "preview.png", "-o", dir / "zelmot.exe"},
                                dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("preview: "));
    // This goes through a shell for the change of directory and the environment variables, and the
    // snapshot folder is relative to that directory. Escape comes at frame 101, after the snapshot
    // at 100; pressed earlier, it could end the program before there was anything to compare.
    const auto played = RunCommand("cd " + Q(dir.path()) +
                                       " && ZELMOT_VIDEO=none ZELMOT_SPEED=max ZELMOT_KEYS=esc@101 "
                                       "ZELMOT_SNAPSHOT_DIR=snap ZELMOT_SNAPSHOT_AT=100 ./zelmot.exe",
                                   dir);
    ASSERT_EQ(played.exitCode, 0) << played.err;
    const IndexedImage preview = ReadIndexedPng((dir / "preview.png").string(), StandardPalette());
    // The preview is read back as palette indices, which is also what the video memory dump holds,
    // one byte for each pixel.
    EXPECT_EQ(preview.pixels, ReadBytes(dir / "snap/frame-000100.vram"));
    // The saucers are on it.
    const Unpacked u = ReadTrailer(ReadBytes(dir / "zelmot.exe"));
    // Counts the pixels in which the preview differs from the bare picture. More than 1000 means
    // that sprites were drawn, so a preview and a snapshot that both lack them cannot pass by
    // agreeing.
    std::size_t saucer = 0;
    for (std::size_t i = 0; i < PictureSize; ++i) saucer += preview.pixels[i] != u.picture.pixels[i] ? 1 : 0;
    EXPECT_GT(saucer, 1000u);
}

// The preview goes where the result goes, or nowhere: "-" is standard
// output (the report then goes to standard error), and a result that
// cannot be written takes the preview with it.
TEST(FitCli, ThePreviewOnlyWithTheResult) {
    if (!std::filesystem::exists(ExePath)) GTEST_SKIP() << "no zelmot.exe in this build";
    TempDir dir;
    // The same command in two forms: a quoted line for the case that needs shell commands around
    // it, and a list for those that run the tool directly.
    const std::string fit = AssetsProgram + " fit " + Q(ArtFolder / "picture.png") + " --program " + Q(ExePath);
    const std::vector<std::string> fitArgv = {AssetsProgram, "fit", (ArtFolder / "picture.png").string(), "--program",
                                              ExePath.string()};
    // Puts the common arguments in front of those of the case.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), fitArgv.begin(), fitArgv.end());
        return more;
    };
    const auto piped = testing::Run(with({"--preview", "-", "-o", (dir / "z.exe").string()}), dir);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // The output has to be longer than the signature, so a file cut off after it does not pass and
    // the comparison below stays within the text.
    ASSERT_GT(piped.out.size(), sizeof PngSignature);
    EXPECT_EQ(piped.out.compare(0, sizeof PngSignature, reinterpret_cast<const char*>(PngSignature),
                                sizeof PngSignature),
              0);
    // Standard output now carries the PNG, and a report line mixed into it would spoil the file.
    EXPECT_THAT(piped.err, HasSubstr("preview: standard output (frame 100"));

    const auto both = testing::Run(with({"--preview", "-", "-o", "-"}), dir);
    EXPECT_EQ(both.exitCode, 1);
    // The clash has to be found before either file is sent, so not a byte may come out.
    EXPECT_EQ(both.out, "");
    EXPECT_THAT(both.err, HasSubstr("--preview and -o cannot both go to standard output"));

    // Room for the preview but not for the program.
    const auto full = RunCommand("trap '' XFSZ; ulimit -f 100; " + fit + " --preview " + Q(dir / "p.png") + " -o " +
                                     Q(dir / "big.exe"),
                                 dir);
    // The shell's limit applies to the size of each file written. With the XFSZ signal ignored, a
    // write past it fails with an error instead of ending the process, so the tool gets to report
    // it and exit with 1.
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_THAT(full.err, HasSubstr("big.exe: cannot write: File too large"));
    // Nor a temporary file of either.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        // Leaves out just the runner's two files by name. FilesIn would skip all dot files and so
        // could miss a hidden temporary file.
        if (name != ".stdout" && name != ".stderr") left.push_back(name);
    }
    // z.exe is from the first run above. That p.png is absent shows that the preview was not kept
    // when the program could not be written.
    EXPECT_THAT(left, ::testing::ElementsAre("z.exe"));
}

// The whole road: a photo into the built program, then the program run
// headless shows what the block holds.
TEST(FitCli, AFittedProgramPlaysItsNewArt) {
    if (!std::filesystem::exists(ExePath)) GTEST_SKIP() << "no zelmot.exe in this build";
    TempDir dir;
    const auto r = testing::Run({ZELMOT_ASSETS_EXE, "fit", ArtFolder / "coffee.jpg", "--program", ExePath, "-o",
                                 dir / "zelmot.exe"},
                                dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::uint8_t> program = ReadBytes(ExePath);
    const std::vector<std::uint8_t> fitted = ReadBytes(dir / "zelmot.exe");
    ASSERT_EQ(fitted.size(), program.size());
    // Everything ahead of the block has to be the built program unchanged; only the last
    // TrailerBytes may differ.
    EXPECT_TRUE(std::equal(program.begin(), program.end() - TrailerBytes, fitted.begin()));
    // Takes the whole program here, where other tests pass the block alone. What it decodes is the
    // reference for the snapshots below.
    const Unpacked u = ReadTrailer(fitted);

    // One snapshot is taken at frame 1 and another on exit, and Escape at frame 3 ends the run
    // after the first.
    const auto played = RunCommand("cd " + Q(dir.path()) +
                                       " && ZELMOT_VIDEO=none ZELMOT_SPEED=max ZELMOT_KEYS=esc@3 "
                                       "ZELMOT_SNAPSHOT_DIR=snap ZELMOT_SNAPSHOT_AT=1,exit ./zelmot.exe",
                                   dir);
    ASSERT_EQ(played.exitCode, 0) << played.err;
    // The dump of the palette must equal the block's palette byte for byte, which shows that the
    // program loads the new colours.
    EXPECT_EQ(ReadBytes(dir / "snap/frame-000001.dac"), std::vector<std::uint8_t>(u.palette.begin(), u.palette.end()));
    // Frame 1: the picture, with saucers only where they fly (rows 1-119,
    // columns 1-209) and only in the sprite's colours.
    const std::vector<std::uint8_t> vram = ReadBytes(dir / "snap/frame-000001.vram");
    // The loop below reads the dump at each pixel of the picture, so a short one has to end the
    // test here.
    ASSERT_EQ(vram.size(), PictureSize);
    std::array<bool, 256> inSprite{};
    // Marks the indices that occur in the sprite. A pixel that differs from the picture has to
    // have one of them.
    for (std::uint8_t v : u.sprite.pixels) inSprite[v] = true;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < PictureSize; ++i) {
        if (vram[i] == u.picture.pixels[i]) continue;
        ++differ;
        // Turns the offset into column and row on lines of 320: pixel 3210 is column 10 of row 10.
        const std::size_t x = i % PictureWidth;
        const std::size_t y = i / PictureWidth;
        ASSERT_TRUE(x >= 1 && x <= 209 && y >= 1 && y <= 119 && inSprite[vram[i]]) << x << "," << y;
    }
    // At most four whole sprites' worth of pixels may differ. Transparent pixels, overlaps and
    // pixels equal to the picture beneath only lower the count.
    EXPECT_LE(differ, 4 * SpriteBytes);
}

}  // namespace
}  // namespace zelmot
