// PNG reading and writing for the artwork, on top of libpng. Decoding and
// encoding work on bytes in memory (png_io.cpp); the path forms read and
// write files through file_io.h (png_files.cpp, in zelmot_assetlib).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assetlib/image.h"
#include "assetlib/palette.h"

namespace zelmot {

inline constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool IsPng(std::span<const std::uint8_t> bytes);

// A decoded PNG: one index a pixel when `indexed` (a palette PNG read with
// its indices kept), else 8-bit RGBA. 16-bit samples keep their high byte;
// no gamma or colour profile is applied.
struct DecodedPng {
    std::size_t width = 0;
    std::size_t height = 0;
    bool indexed = false;
    std::vector<std::uint8_t> pixels;
};

// Refuses, with a message for one line, anything that is not a whole PNG
// within `limits`. Only the chunks that make the pixels are read.
DecodedPng DecodePng(std::span<const std::uint8_t> bytes, const PictureLimits& limits, bool keepIndices);

// Palette PNGs are taken by index. Other colour types are mapped back to
// the first entry of `palette` with exactly that colour (fully transparent
// pixels become the transparent index); anything else is refused.
IndexedImage DecodeIndexedPng(std::span<const std::uint8_t> bytes, const Palette& palette,
                              const PictureLimits& limits = {});
IndexedImage ReadIndexedPng(const std::string& path, const Palette& palette, const PictureLimits& limits = {});

// An 8-bit palette PNG with all 256 entries, 6-bit components scaled to
// 8 bits. `transparent`, if given, is marked transparent through tRNS.
std::vector<std::uint8_t> EncodeIndexedPng(const IndexedImage& image, const Palette& palette,
                                           std::optional<std::uint8_t> transparent = std::nullopt);
void WriteIndexedPng(const std::string& path, const IndexedImage& image, const Palette& palette,
                     std::optional<std::uint8_t> transparent = std::nullopt);

// An 8-bit RGB PNG; `rgb` holds width * height * 3 bytes.
std::vector<std::uint8_t> EncodeRgbPng(std::size_t width, std::size_t height, const std::vector<std::uint8_t>& rgb);
void WriteRgbPng(const std::string& path, std::size_t width, std::size_t height, const std::vector<std::uint8_t>& rgb);

}  // namespace zelmot
