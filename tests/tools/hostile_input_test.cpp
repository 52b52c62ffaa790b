// zelmot-assets given what it may meet in the wild: crafted and damaged
// pictures, names that are not files, outputs that are not regular files.
// Every refusal ends soon (a hang meets the deadline), in bounded memory,
// with one line and no output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include "crafted.h"
#include "assetlib/png_io.h"
#include "test_support.h"
#include "assetlib/trailer_codec.h"

namespace zelmot {
namespace {

using testing::Bytes;
using ::testing::HasSubstr;
using testing::JpegRecipe;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using namespace trailer;

const std::filesystem::path ArtFolder = ZELMOT_ART_DIR;
// "A few hundred MB": the largest picture read is 200 MB as RGBA.
constexpr long PeakKilobytes = 400 * 1024;

using testing::Q;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What every refusal must look like: one line naming what is wrong, only
// printable text, nothing on standard output, no file left behind.
void ExpectRefused(const testing::RunResult& r, const TempDir& dir, const std::string& expected) {
    ASSERT_FALSE(r.hung) << "still running at the deadline";
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(expected));
    ASSERT_FALSE(r.err.empty());
    // The file is named once.
    const std::string name = expected.substr(0, expected.find(": "));
    std::size_t named = 0;
    for (std::size_t at = r.err.find(name); at != std::string::npos; at = r.err.find(name, at + 1)) ++named;
    EXPECT_EQ(named, 1u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    for (std::size_t i = 0; i + 1 < r.err.size(); ++i) {
        const auto c = static_cast<unsigned char>(r.err[i]);
        ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(c) << " at " << i << " of " << r.err;
    }
    EXPECT_LT(r.peakKilobytes, PeakKilobytes);
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().filename().string().find("out.bin"), std::string::npos) << e.path();
    }
}

// ---- the formats a name does not make ---------------------------------------

Bytes Gif() {
    return {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0,   0,
            0,   0x2c, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1,    0,    0x3b};
}

Bytes Bmp() {
    Bytes b = Text("BM");
    auto le32 = [&](std::uint32_t v) {
        for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    };
    le32(58), le32(0), le32(54), le32(40), le32(1), le32(1);
    b.insert(b.end(), {1, 0, 24, 0});
    le32(0), le32(4), le32(2835), le32(2835), le32(0), le32(0);
    return b + Bytes{0, 0, 0xff, 0};
}

Bytes Psd() {
    return Text("8BPS") + Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0,    1, 0, 8,
                                0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0};
}

Bytes Pic() {
    Bytes b{0x53, 0x80, 0xf6, 0x34};
    b.resize(88, 0);
    return b + Text("PICT") + Bytes{0, 1, 0, 1, 0x3f, 0x80, 0, 0, 0, 3, 0, 0, 0, 8, 0, 0xe0, 0xff, 0, 0};
}

// A Radiance header and a scan line whose first run has length 0.
Bytes HdrRunOfNothing() { return Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n") + Bytes{2, 2, 0, 8, 0x80}; }

// A Radiance header claiming 16384x4096, and almost nothing after it.
Bytes HdrClaimingMuch() {
    return Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4096 +X 16384\n") +
           Bytes{2, 2, 0x40, 0, 0x82, 1, 0x82, 2, 0x82, 3, 0x82, 4, 0, 0, 0};
}

// ---- JPEGs ----------------------------------------------------------------

// A Huffman table whose code counts add up to far more than 256 codes.
Bytes JpegWithTooManyCodes() {
    Bytes b = testing::MakeJpeg({});
    const std::size_t dht = testing::FindMarker(b, 0xc4);
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(dht + 5), 16, 0xff);
    return b;
}

Bytes JpegOfScans(std::size_t scans) {
    JpegRecipe r;
    r.scans = scans;
    return testing::MakeJpeg(r);
}

Bytes JpegClaiming(std::uint16_t w, std::uint16_t h, bool progressive, bool fullChroma) {
    JpegRecipe r;
    r.progressive = progressive;
    r.fullChroma = fullChroma;
    Bytes b = testing::MakeJpeg(r);
    testing::PatchJpegSize(b, w, h);
    return b;
}

Bytes JpegArithmetic() {
    JpegRecipe r;
    r.arithmetic = true;
    return testing::MakeJpeg(r);
}

// The same frame header with another process's marker or precision.
Bytes JpegPatchedFrame(std::uint8_t marker, std::uint8_t precision) {
    Bytes b = testing::MakeJpeg({});
    const std::size_t sof = testing::FindMarker(b, 0xc0);
    b[sof + 1] = marker;
    b[sof + 4] = precision;
    return b;
}

Bytes TruncatedPhoto() {
    Bytes b = ReadBytes(ArtFolder / "coffee.jpg");
    b.resize(b.size() / 2);
    return b;
}

// ---- PNGs -----------------------------------------------------------------

// Interlaced, claiming 7000x7000, with the start of its pixels only: read
// into a whole picture's memory before it ends.
Bytes InterlacedPngEndingEarly() {
    Bytes zeros(100, 0);
    Bytes packed(compressBound(static_cast<uLong>(zeros.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    compress(packed.data(), &size, zeros.data(), static_cast<uLong>(zeros.size()));
    packed.resize(size);
    return testing::PngHeaderOnly(7000, 7000, true) + testing::PngChunk("IDAT", packed);
}

struct Hostile {
    const char* name;
    std::function<Bytes()> bytes;
    const char* expected;
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

const Hostile HostileCases[] = {
    {"Gif", Gif, "not a picture this tool reads (PNG or JPEG): a GIF file"},
    {"Bmp", Bmp, "not a picture this tool reads (PNG or JPEG): a BMP file"},
    {"Photoshop", Psd, "not a picture this tool reads (PNG or JPEG): a Photoshop file"},
    {"Tga", [] { return Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0, 0, 0xff}; },
     "not a picture this tool reads (PNG or JPEG)"},
    {"Pnm",
     [] {
         return Text("P6\n1 1\n255\n") + Bytes{0xff, 0, 0};
     },
     "not a picture this tool reads (PNG or JPEG)"},
    {"SoftimagePic", Pic, "not a picture this tool reads (PNG or JPEG)"},
    {"HdrRunOfNothing", HdrRunOfNothing, "not a picture this tool reads (PNG or JPEG): a Radiance HDR file"},
    {"HdrClaimingMuch", HdrClaimingMuch, "not a picture this tool reads (PNG or JPEG): a Radiance HDR file"},
    {"JpegTooManyCodes", JpegWithTooManyCodes, "bad JPEG: Bogus Huffman table definition"},
    {"JpegOfManyScans", [] { return JpegOfScans(190); }, "the JPEG has more than 100 scans"},
    {"JpegClaimingTooMuch", [] { return JpegClaiming(16000, 13000, false, false); },
     "picture is 16000x13000, at most 50000000 pixels are read"},
    {"JpegClaimingMoreThanItHas", [] { return JpegClaiming(7000, 7000, false, false); }, "bad JPEG: "},
    {"ProgressiveJpegClaimingMoreThanItHas", [] { return JpegClaiming(7000, 7000, true, false); }, "bad JPEG: "},
    {"ProgressiveJpegOverTheDecodersMemory", [] { return JpegClaiming(7000, 7000, true, true); },
     "the JPEG needs more than the 160 MiB this tool gives a decoder"},
    {"JpegArithmetic", JpegArithmetic, "an arithmetic-coded JPEG, a kind this tool does not read"},
    {"JpegLossless", [] { return JpegPatchedFrame(0xc3, 8); },
     "a lossless JPEG (SOF3), a kind this tool does not read"},
    {"Jpeg12Bit", [] { return JpegPatchedFrame(0xc1, 12); }, "a 12-bit JPEG, a kind this tool does not read"},
    {"JpegTruncated", TruncatedPhoto, "bad JPEG: the file ends before the picture does"},
    {"PngClaimingTooMuch", [] { return testing::PngHeaderOnly(30000, 30000); },
     "picture is 30000x30000, at most 16384 pixels a side"},
    {"PngInterlacedEndingEarly", InterlacedPngEndingEarly, "bad PNG: "},
};

class HostilePicture : public ::testing::TestWithParam<Hostile> {};

// Named .png, whatever it is.
TEST_P(HostilePicture, IsRefusedAsThePicture) {
    TempDir dir;
    WriteBytes(dir / "photo.png", GetParam().bytes());
    const auto r = testing::Run({ZELMOT_ASSETS_EXE, "fit", dir / "photo.png", "-o", dir / "out.bin"}, dir);
    ExpectRefused(r, dir, std::string("photo.png: ") + GetParam().expected);
}

TEST_P(HostilePicture, IsRefusedAsTheSprite) {
    TempDir dir;
    WriteBytes(dir / "ship.png", GetParam().bytes());
    std::string expected = GetParam().expected;
    if (expected.rfind("picture is ", 0) == 0) expected.replace(0, 7, "sprite");
    const auto r = testing::Run({ZELMOT_ASSETS_EXE, "fit", ArtFolder / "coffee.jpg", "--sprite", dir / "ship.png", "-o",
                                 dir / "out.bin"},
                                dir);
    ExpectRefused(r, dir, "ship.png: " + expected);
}

INSTANTIATE_TEST_SUITE_P(Crafted, HostilePicture, ::testing::ValuesIn(HostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The largest picture taken, of the cheapest kind to store: read whole, in
// the memory the limits promise.
TEST(LargestPicture, IsFittedWithinTheMemoryStated) {
    TempDir dir;
    JpegRecipe r;
    r.width = 8000;
    r.height = 6250;
    r.flat = true;
    r.scans = 100;
    WriteBytes(dir / "large.jpg", testing::MakeJpeg(r));
    const auto result = testing::Run({ZELMOT_ASSETS_EXE, "fit", dir / "large.jpg", "-o", dir / "t.bin"}, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("8000x6250"));
    EXPECT_LT(result.peakKilobytes, PeakKilobytes);
}

// ---- names that are not pictures ------------------------------------------

struct NotAFile {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // returns the path
    const char* expected;
};

void PrintTo(const NotAFile& n, std::ostream* os) { *os << n.name; }

class NotAFileInput : public ::testing::TestWithParam<NotAFile> {};

TEST_P(NotAFileInput, IsRefusedAtOnceNamingIt) {
    TempDir dir;
    const std::string path = GetParam().make(dir);
    const std::vector<std::vector<std::string>> runs{
        {ZELMOT_ASSETS_EXE, "fit", path, "-o", dir / "out.bin"},
        {ZELMOT_ASSETS_EXE, "fit", ArtFolder / "coffee.jpg", "--sprite", path, "-o", dir / "out.bin"}};
    for (const auto& argv : runs) {
        const auto r = testing::Run(argv, dir);
        ExpectRefused(r, dir, path + ": " + GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, NotAFileInput,
                         ::testing::Values(NotAFile{"Fifo",
                                                    [](const TempDir& d) {
                                                        const auto p = d / "pipe.png";
                                                        if (::mkfifo(p.c_str(), 0600) != 0)
                                                            throw std::runtime_error("mkfifo");
                                                        return p.string();
                                                    },
                                                    "is a FIFO, not a file"},
                                           NotAFile{"EndlessDevice",
                                                    [](const TempDir&) { return std::string("/dev/zero"); },
                                                    "is a device, not a file"},
                                           NotAFile{"Folder",
                                                    [](const TempDir& d) {
                                                        std::filesystem::create_directory(d / "photos");
                                                        return (d / "photos").string();
                                                    },
                                                    "is a folder, not a file"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names and decoders' words are shown, never obeyed by the terminal.
TEST(Messages, ShowUntrustedBytesEscaped) {
    TempDir dir;
    // A name with a terminal reset, a title change and bytes that are not UTF-8.
    const std::string name =
        "\x1b"
        "c\x1b]0;owned\x07\xff\xfe.png";
    const std::string shown = "\\x1bc\\x1b]0;owned\\x07\\xff\\xfe.png";
    auto r = testing::Run({ZELMOT_ASSETS_EXE, "fit", dir / name, "-o", dir / "out.bin"}, dir);
    ExpectRefused(r, dir, shown + ": cannot open");
    // A PNG with a chunk whose type is a control sequence.
    WriteBytes(dir / "chunk.png", testing::PngHeaderOnly(4, 4) + testing::PngChunk("\x1b[2J", {1, 2, 3}));
    r = testing::Run({ZELMOT_ASSETS_EXE, "fit", dir / "chunk.png", "-o", dir / "out.bin"}, dir);
    ExpectRefused(r, dir, "chunk.png: bad PNG: ");
    // A name in another script is shown as it is.
    WriteBytes(dir / "kaffee-\xe2\x98\x95.png", {'x'});
    r = testing::Run({ZELMOT_ASSETS_EXE, "fit", dir / "kaffee-\xe2\x98\x95.png", "-o", dir / "out.bin"}, dir);
    EXPECT_THAT(r.err, HasSubstr("kaffee-\xe2\x98\x95.png: not a picture"));
}

// ---- pack and unpack ------------------------------------------------------

class PackInputs : public ::testing::Test {
protected:
    void SetUp() override {
        WriteIndexedPng((dir / "picture.png").string(), testing::PictureWithRuns(10000), StandardPalette());
        WriteIndexedPng((dir / "sprite.png").string(), testing::SampleSprite(), StandardPalette(), TransparentIndex);
    }
    TempDir dir;
};

// A header claiming a huge picture is refused from the header, before any
// memory is spent on it.
TEST_F(PackInputs, RefuseAPictureOfAnotherSizeFromItsHeader) {
    for (std::uint32_t side : {30000u, 100000u}) {
        WriteBytes(dir / "huge.png", testing::PngHeaderOnly(side, side));
        const auto r =
            testing::Run({ZELMOT_ASSETS_EXE, "pack", dir / "huge.png", dir / "sprite.png", "-o", dir / "out.bin"}, dir);
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        ExpectRefused(r, dir, "huge.png: picture is " + size + ", it must be 320x200");
    }
    const auto r =
        testing::Run({ZELMOT_ASSETS_EXE, "pack", dir / "picture.png", dir / "picture.png", "-o", dir / "out.bin"}, dir);
    ExpectRefused(r, dir, "picture.png: sprite is 320x200, it must be 70x20");
}

TEST_F(PackInputs, RefuseAPictureThatIsNotAFile) {
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    const auto r =
        testing::Run({ZELMOT_ASSETS_EXE, "pack", dir / "pipe.png", dir / "sprite.png", "-o", dir / "out.bin"}, dir);
    ExpectRefused(r, dir, "pipe.png: is a FIFO, not a file");
}

// unpack reads the block at the end, however large the file before it.
TEST_F(PackInputs, UnpackReadsOnlyTheEndOfAFile) {
    ASSERT_EQ(
        testing::Run({ZELMOT_ASSETS_EXE, "pack", dir / "picture.png", dir / "sprite.png", "-o", dir / "block.bin"}, dir)
            .exitCode,
        0);
    // 8 GiB of nothing, then the block: sparse, so it costs no disk.
    const Bytes block = ReadBytes(dir / "block.bin");
    {
        std::FILE* f = std::fopen((dir / "big.exe").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::fseeko(f, off_t{8} << 30, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        std::fclose(f);
    }
    const auto r = testing::Run({ZELMOT_ASSETS_EXE, "unpack", dir / "big.exe", "-o", dir / "unpacked"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.peakKilobytes, 64 * 1024);
    EXPECT_EQ(ReadIndexedPng((dir / "unpacked/picture.png").string(), StandardPalette()).pixels,
              testing::PictureWithRuns(10000).pixels);
}

}  // namespace
}  // namespace zelmot
