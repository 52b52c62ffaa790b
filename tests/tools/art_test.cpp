// The committed artwork: what the intro relies on, and that the generator
// still draws exactly these files.
#include <gtest/gtest.h>

#include <algorithm>

#include "assetlib/png_io.h"
#include "test_support.h"
#include "assetlib/trailer_codec.h"

namespace zelmot {
namespace {

using namespace trailer;

const std::filesystem::path ArtFolder = ZELMOT_ART_DIR;

// Both images are loaded once for the suite and shared as statics, so a test here must only read
// them. They hold palette indices rather than colours, which is what the checks below compare.
class CommittedArt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        picture = ReadIndexedPng((ArtFolder / "picture.png").string(), StandardPalette());
        sprite = ReadIndexedPng((ArtFolder / "sprite.png").string(), StandardPalette());
    }
    static IndexedImage picture;
    static IndexedImage sprite;
};
IndexedImage CommittedArt::picture;
IndexedImage CommittedArt::sprite;

TEST_F(CommittedArt, PacksWithinBudgetWithoutRunsAcrossRows) {
    // Packs the art and decodes the block again, so the statistics describe the packed stream and
    // the pixel comparison shows that packing lost nothing.
    const std::vector<std::uint8_t> block = BuildTrailer(picture, sprite, StandardPalette());
    const Unpacked u = ReadTrailer(block);
    EXPECT_EQ(u.picture.pixels, picture.pixels);
    EXPECT_LE(u.stats.picturePairs, PairCount);
    EXPECT_LE(u.stats.longestRun, MaxRun);
    EXPECT_FALSE(u.stats.runsCrossRows);
}

TEST_F(CommittedArt, PictureIsMostlyWhiteInIndices2To15) {
    std::array<std::size_t, 256> counts{};
    for (std::uint8_t v : picture.pixels) ++counts[v];
    // The distance from the start of the array is the palette index itself. On a tie max_element
    // gives the lowest index.
    const auto most = std::max_element(counts.begin(), counts.end()) - counts.begin();
    EXPECT_EQ(most, 15);
    const auto lowest = std::find_if(counts.begin(), counts.end(), [](auto n) { return n != 0; }) - counts.begin();
    // Searching from the back gives a distance from index 255. If 15 is the highest index used,
    // that distance is 240, and 255 - 240 = 15.
    const auto highest = 255 - (std::find_if(counts.rbegin(), counts.rend(), [](auto n) { return n != 0; }) -
                                counts.rbegin());
    EXPECT_GE(lowest, 2);
    EXPECT_LE(highest, 15);
}

// The intro clips sprites at the top and left edges only; the saucer has to
// touch its own top row and left column for that to show, and leaves the
// last three columns clear.
TEST_F(CommittedArt, SpriteTouchesTopAndLeftAndLeavesTheLastColumnsClear) {
    // The loops below take their bounds from the constants, so another size has to end the test
    // here.
    ASSERT_EQ(sprite.width, SpriteWidth);
    ASSERT_EQ(sprite.height, SpriteHeight);
    auto opaque = [&](std::size_t x, std::size_t y) { return sprite.At(x, y) != TransparentIndex; };
    for (std::size_t y = 0; y < SpriteHeight; ++y) {
        bool any = false;
        for (std::size_t x = 0; x < SpriteWidth; ++x) any = any || opaque(x, y);
        // A row with no opaque pixel fails, wherever in the sprite it lies.
        EXPECT_TRUE(any) << "row " << y;
        for (std::size_t x = 67; x < SpriteWidth; ++x) EXPECT_FALSE(opaque(x, y)) << x << "," << y;
    }
    bool top = false;
    bool left = false;
    for (std::size_t x = 0; x < SpriteWidth; ++x) top = top || opaque(x, 0);
    for (std::size_t y = 0; y < SpriteHeight; ++y) left = left || opaque(0, y);
    EXPECT_TRUE(top);
    EXPECT_TRUE(left);
    for (std::uint8_t v : sprite.pixels) {
        // The cast makes a failure print the index as a number instead of a character.
        EXPECT_TRUE(v == TransparentIndex || (v >= SpriteMinIndex && v <= SpriteMaxIndex)) << int(v);
    }
}

TEST(Drawart, RedrawsTheCommittedFilesByteForByte) {
    testing::TempDir dir;
    const auto r = testing::Run({ZELMOT_DRAWART_EXE, dir.path()}, dir);
    // Without a clean run there may be nothing to compare, so the tool's own error text is shown
    // instead.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Compares file bytes, not pixels, so a change in how the PNG is encoded fails as well.
    for (const char* name : {"picture.png", "sprite.png"}) {
        EXPECT_EQ(testing::ReadBytes(dir / name), testing::ReadBytes(ArtFolder / name)) << name;
    }
}

}  // namespace
}  // namespace zelmot
