// PNG reading and writing for the artwork, on top of libpng.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "palette.h"

namespace zelmot {

// Palette PNGs are taken by index. Other colour types are mapped back to
// the first entry of `palette` with exactly that colour (fully transparent
// pixels become the transparent index); anything else is refused.
IndexedImage readIndexedPng(const std::string& path, const Palette& palette);

// Writes an 8-bit palette PNG with all 256 entries, 6-bit components scaled
// to 8 bits. `transparent`, if given, is marked transparent through tRNS.
void writeIndexedPng(const std::string& path, const IndexedImage& image,
                     const Palette& palette,
                     std::optional<std::uint8_t> transparent = std::nullopt);

// Writes an 8-bit RGB PNG; `rgb` holds width * height * 3 bytes.
void writeRgbPng(const std::string& path, std::size_t width, std::size_t height,
                 const std::vector<std::uint8_t>& rgb);

}  // namespace zelmot
