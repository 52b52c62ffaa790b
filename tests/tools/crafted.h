// Pictures made by the tests themselves, hostile ones included: JPEGs of
// any kind libjpeg can write, PNGs of a header alone, and the first bytes
// of the formats the fitter refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelmot::testing {

using Bytes = std::vector<std::uint8_t>;

struct JpegRecipe {
    std::size_t width = 64;
    std::size_t height = 48;
    int components = 3;  // 1 grey, 3 colour, 4 CMYK (Adobe's inverted form)
    bool progressive = false;
    // Progressive, with one scan for the DC of all components and then one
    // for each AC coefficient of one component: up to 1 + 63 * components.
    std::size_t scans = 0;
    bool arithmetic = false;
    bool fullChroma = false;  // 4:4:4 rather than 4:2:0
    bool halfChroma = false;  // 4:2:2
    bool flat = false;        // one colour, the cheapest picture to store
    int quality = 90;
};
Bytes MakeJpeg(const JpegRecipe& recipe);

// The offset of the first marker 0xFF `code` in a JPEG, or npos.
std::size_t FindMarker(const Bytes& jpeg, std::uint8_t code);
// The frame header's size fields set to another size.
void PatchJpegSize(Bytes& jpeg, std::uint16_t width, std::uint16_t height);

// A PNG of its header alone, claiming any size.
Bytes PngHeaderOnly(std::uint32_t width, std::uint32_t height, bool interlaced = false);
// A PNG chunk: length, type, data and CRC.
Bytes PngChunk(const std::string& type, const Bytes& data);

}  // namespace zelmot::testing

namespace zelmot::testing {

// An RGBA PNG written by libpng, interlaced or not, 8 or 16 bits a sample
// (a 16-bit sample is the 8-bit one twice).
Bytes MakePng(std::size_t width, std::size_t height, const Bytes& rgba, bool interlaced, int bits = 8);

}  // namespace zelmot::testing
