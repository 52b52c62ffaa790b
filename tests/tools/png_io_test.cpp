/*
 * Checks that indexed art survives a trip through PNG, and that art saved as RGB, RGBA or grey
 * comes back as palette indices or is refused with a message that names the trouble. Each test
 * writes small files into its own temporary folder, reads them with ReadIndexedPng and compares
 * the indices or the error text. In one test libpng decodes the file too, so the transparency is
 * judged apart from ReadIndexedPng.
 */
#include "assetlib/png_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include "test_support.h"

namespace zelmot {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// Editors often save the art as plain RGB(A) or grey; libpng's simplified
// writer stands in for them.
void WriteWithLibpng(const std::string& path, std::uint32_t format, std::size_t w, std::size_t h,
                     const std::vector<std::uint8_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = format;
    // A failed assertion returns from this helper only, and the calling test goes on to its read.
    // A row stride of 0 tells libpng that the rows follow each other without padding.
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0) << image.message;
}

std::string Refusal(const std::string& path) {
    try {
        // An accepted file gives a text that no expected part matches, so the test fails and shows
        // it. An exception of another type is not caught and fails the test as well.
        ReadIndexedPng(path, StandardPalette());
    } catch (const AssetError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(PalettePng, KeepsEveryIndexAndMarksTransparency) {
    TempDir dir;
    IndexedImage img(16, 16);
    // 16 x 16 pixels hold each index once, so pixel i also shows palette entry i in the RGBA check
    // below.
    for (std::size_t i = 0; i < 256; ++i) img.pixels[i] = static_cast<std::uint8_t>(i);
    const auto path = (dir / "all.png").string();
    WriteIndexedPng(path, img, StandardPalette(), 255);
    EXPECT_EQ(ReadIndexedPng(path, StandardPalette()).pixels, img.pixels);

    // An editor must see index 255 as transparent and the rest opaque.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
    // Set after the begin call, which stores the file's own format here. PNG_IMAGE_SIZE then
    // counts four bytes a pixel: 16 * 16 * 4 = 1024.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr), 0);
    EXPECT_EQ(rgba[255 * 4 + 3], 0);
    EXPECT_EQ(rgba[254 * 4 + 3], 255);
    EXPECT_EQ(rgba[15 * 4], 255) << "index 15 is white";
    // Palette components run from 0 to 63, and 21 * 255 / 63 = 85.
    EXPECT_EQ(rgba[5 * 4], 85) << "index 5 is 21 of 63";
}

TEST(RgbPng, MapsEachColourToTheFirstPaletteEntryWithIt) {
    TempDir dir;
    // black, the greys of indices 1-15 (white last), then white again
    const std::uint8_t greys[] = {0, 16, 32, 49, 69, 85, 101, 117, 138, 154, 170, 186, 206, 223, 239, 255, 255};
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t g : greys) rgb.insert(rgb.end(), {g, g, g});
    const auto path = (dir / "rgb.png").string();
    WriteRgbPng(path, std::size(greys), 1, rgb);
    const IndexedImage img = ReadIndexedPng(path, StandardPalette());
    for (std::size_t i = 0; i < std::size(greys); ++i) {
        // For i = 16, the second white, the index must be 15 again, although palette entries 31
        // and 255 are white too.
        EXPECT_EQ(img.pixels[i], std::min<std::size_t>(i, 15)) << "grey " << int(greys[i]);
    }
}

TEST(RgbPng, ReadsGreyAndTransparentPixels) {
    TempDir dir;
    const auto grey = (dir / "grey.png").string();
    WriteWithLibpng(grey, PNG_FORMAT_GRAY, 3, 1, {0, 138, 255});
    EXPECT_EQ(ReadIndexedPng(grey, StandardPalette()).pixels, (std::vector<std::uint8_t>{0, 8, 15}));

    const auto rgba = (dir / "rgba.png").string();
    // The first pixel is black with alpha 0 and must become 255, not the 0 its colour alone would
    // give.
    WriteWithLibpng(rgba, PNG_FORMAT_RGBA, 2, 1, {0, 0, 0, 0, 239, 239, 239, 255});
    EXPECT_EQ(ReadIndexedPng(rgba, StandardPalette()).pixels, (std::vector<std::uint8_t>{255, 14}));
}

TEST(RgbPng, RefusesColoursOutsideThePalette) {
    TempDir dir;
    const auto offGrey = (dir / "off.png").string();
    // Bytes 12 to 14 are the fifth pixel of a 3 x 2 image: column 1, row 1, counted from 0. Its
    // colour is close to the palette's grey 16 but must not be rounded to it.
    WriteRgbPng(offGrey, 3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 17, 18, 0, 0, 0});
    const std::string message = Refusal(offGrey);
    EXPECT_THAT(message, HasSubstr("#111112"));
    EXPECT_THAT(message, HasSubstr("column 1, row 1"));

    const auto halfClear = (dir / "half.png").string();
    // White is in the palette, so only the alpha can cause this refusal.
    WriteWithLibpng(halfClear, PNG_FORMAT_RGBA, 1, 1, {255, 255, 255, 128});
    EXPECT_THAT(Refusal(halfClear), HasSubstr("partly transparent"));
}

TEST(Png, RefusesFilesThatAreNotPng) {
    TempDir dir;
    // Nine bytes are enough to hold the 8-byte PNG signature, so the content is at fault here and
    // not the length.
    testing::WriteBytes(dir / "text.png", {'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0});
    EXPECT_THAT(Refusal((dir / "text.png").string()), HasSubstr("not a PNG"));
    EXPECT_THAT(Refusal((dir / "missing.png").string()), HasSubstr("missing.png"));
}

}  // namespace
}  // namespace zelmot
