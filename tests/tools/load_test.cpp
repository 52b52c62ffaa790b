// The fitter's decoders on bytes in memory: every kind of PNG and JPEG
// they read comes out as the same RGBA, and the limits are the caller's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "crafted.h"
#include "fit/fit.h"
#include "test_support.h"

namespace zelmot {
namespace {

using testing::Bytes;
using ::testing::HasSubstr;
using testing::JpegRecipe;

std::string RefusalMessage(const Bytes& bytes, const PictureLimits& limits = {}) {
    try {
        fit::LoadImage(std::span<const std::uint8_t>(bytes), limits);
    } catch (const AssetError& e) {
        return e.what();
    }
    return "(accepted)";
}

Bytes SomeRgba(std::size_t w, std::size_t h) {
    Bytes rgba;
    for (std::size_t i = 0; i < w * h; ++i) {
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13),
                                 static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 255)});
    }
    return rgba;
}

TEST(Load, InterlacedAnd16BitPngsGiveTheSamePixels) {
    const Bytes rgba = SomeRgba(13, 11);
    for (bool interlaced : {false, true}) {
        for (int bits : {8, 16}) {
            const fit::RgbaImage image = fit::LoadImage(testing::MakePng(13, 11, rgba, interlaced, bits));
            EXPECT_EQ(image.width, 13u);
            EXPECT_EQ(image.height, 11u);
            EXPECT_EQ(image.pixels, rgba) << "interlaced " << interlaced << ", " << bits << " bits";
        }
    }
}

// Once all its scans are in, a progressive JPEG holds the same coefficients
// as the baseline one made with the same tables: the same pixels.
TEST(Load, ProgressiveJpegDecodesAsItsBaselineTwin) {
    JpegRecipe baseline;
    baseline.width = 70;
    baseline.height = 37;
    JpegRecipe progressive = baseline;
    progressive.progressive = true;
    const fit::RgbaImage a = fit::LoadImage(testing::MakeJpeg(baseline));
    const fit::RgbaImage b = fit::LoadImage(testing::MakeJpeg(progressive));
    ASSERT_EQ(a.width, 70u);
    ASSERT_EQ(a.height, 37u);
    EXPECT_EQ(a.pixels, b.pixels);
    for (std::size_t i = 3; i < a.pixels.size(); i += 4) ASSERT_EQ(a.pixels[i], 255) << i;
}

TEST(Load, GreyAndCmykJpegsBecomeRgb) {
    JpegRecipe grey;
    grey.components = 1;
    const fit::RgbaImage g = fit::LoadImage(testing::MakeJpeg(grey));
    for (std::size_t i = 0; i < g.pixels.size(); i += 4) {
        ASSERT_EQ(g.pixels[i], g.pixels[i + 1]);
        ASSERT_EQ(g.pixels[i], g.pixels[i + 2]);
        ASSERT_EQ(g.pixels[i + 3], 255);
    }
    // Written as Adobe does, inverted: C, M, Y, K of 90, 130, 170, 210 are
    // 90 * 210 / 255 and so on.
    JpegRecipe cmyk;
    cmyk.components = 4;
    cmyk.flat = true;
    const fit::RgbaImage c = fit::LoadImage(testing::MakeJpeg(cmyk));
    for (std::size_t i = 0; i < c.pixels.size(); i += 4) {
        ASSERT_NEAR(c.pixels[i], 74, 3) << i;
        ASSERT_NEAR(c.pixels[i + 1], 107, 3) << i;
        ASSERT_NEAR(c.pixels[i + 2], 140, 3) << i;
    }
}

// The page sets its own limits; each is held to.
TEST(Load, TheLimitsAreTheCallers) {
    JpegRecipe ten;
    ten.scans = 10;
    const Bytes jpeg = testing::MakeJpeg(ten);
    PictureLimits limits;
    EXPECT_EQ(RefusalMessage(jpeg, limits), "(accepted)");
    limits.maxScans = 9;
    EXPECT_THAT(RefusalMessage(jpeg, limits), HasSubstr("more than 9 scans"));
    limits = {};
    limits.maxPixels = 64 * 48 - 1;
    EXPECT_THAT(RefusalMessage(jpeg, limits), HasSubstr("picture is 64x48, at most 3071 pixels"));
    limits = {};
    limits.maxSide = 63;
    EXPECT_THAT(RefusalMessage(testing::MakePng(64, 1, SomeRgba(64, 1), false), limits),
                HasSubstr("picture is 64x1, at most 63 pixels a side"));
    limits = {};
    limits.maxBytes = jpeg.size() - 1;
    EXPECT_THAT(RefusalMessage(jpeg, limits), HasSubstr("file too large"));
    limits = {};
    limits.maxDecoderMemory = 1 << 16;
    JpegRecipe large;
    large.width = 400;
    large.height = 400;
    large.progressive = true;
    EXPECT_THAT(RefusalMessage(testing::MakeJpeg(large), limits), HasSubstr("more than the 64 KiB"));
}

// The ceiling is this program's, whatever JPEGMEM says.
TEST(Load, TheEnvironmentDoesNotMoveTheDecodersCeiling) {
    JpegRecipe large;
    large.width = 2000;
    large.height = 2000;
    large.progressive = true;
    large.flat = true;
    const Bytes jpeg = testing::MakeJpeg(large);
    PictureLimits limits;
    limits.maxDecoderMemory = 4 << 20;
    ::setenv("JPEGMEM", "1000M", 1);
    const std::string tight = RefusalMessage(jpeg, limits);
    ::unsetenv("JPEGMEM");
    EXPECT_THAT(tight, HasSubstr("more than the 4 MiB"));
    ::setenv("JPEGMEM", "1K", 1);
    const std::string roomy = RefusalMessage(jpeg);
    ::unsetenv("JPEGMEM");
    EXPECT_EQ(roomy, "(accepted)");
}

// The page decodes with libjpeg-turbo built without SIMD code, and its
// trailer must be the native tool's: so must the pixels be, for every
// sampling, size and scan layout.
TEST(Load, JpegPixelsAreTheSameWithoutSimd) {
    testing::TempDir dir;
    std::vector<std::string> digest = {ZELMOT_PICTURE_DIGEST_EXE, std::filesystem::path(ZELMOT_ART_DIR) / "coffee.jpg"};
    JpegRecipe base;
    base.width = 77;
    base.height = 41;
    std::vector<JpegRecipe> kinds(6, base);
    kinds[1].fullChroma = true;
    kinds[2].halfChroma = true;
    kinds[3].progressive = true;
    kinds[4].components = 1;
    kinds[5].components = 4;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const auto path = dir / ("kind-" + std::to_string(k) + ".jpg");
        testing::WriteBytes(path, testing::MakeJpeg(kinds[k]));
        digest.push_back(path);
    }
    const auto simd = testing::Run(digest, dir);
    zelmot::support::RunOptions withoutSimd;
    withoutSimd.argv = digest;
    withoutSimd.env = zelmot::support::CleanEnvironment({"JSIMD_FORCENONE=1"});
    const auto plain = zelmot::support::Run(withoutSimd);
    ASSERT_EQ(simd.exitCode, 0) << simd.err;
    EXPECT_EQ(std::count(simd.out.begin(), simd.out.end(), '\n'), 7) << simd.out;
    EXPECT_THAT(simd.out, ::testing::Not(HasSubstr("refused")));
    EXPECT_EQ(simd.out, plain.out);
}

}  // namespace
}  // namespace zelmot
