// What a VGA monitor shows of the machine's state, as 32-bit pixels: mode 13h
// as 320 x 200 through the colour table, the text modes as 640 x 400 (8x16
// cells for 25 rows, 8x8 for 50) through the font and the attribute colours.
#pragma once

#include <cstdint>

#include "platform/host/machine/screen.h"

namespace vpc {

inline constexpr int MaxScreenWidth = 640;
inline constexpr int MaxScreenHeight = 400;

struct ScreenImage {
    int width = 0;
    int height = 0;
    // 0xAARRGGBB, row-major, width * height used.
    std::uint32_t pixels[MaxScreenWidth * MaxScreenHeight];
};

// The same picture as colour indices: mode 13h's bytes with the colour
// table as palette, or the 16 text colours.
struct IndexedImage {
    int width = 0;
    int height = 0;
    int colors = 0;                   // palette entries in use: 256 or 16
    std::uint32_t palette[256] = {};  // 0xFFRRGGBB
    std::uint8_t pixels[MaxScreenWidth * MaxScreenHeight];
};

// A 6-bit colour component on the 8-bit scale: c * 255 / 63, rounded.
constexpr std::uint8_t Scale6To8(std::uint8_t c) { return static_cast<std::uint8_t>((c * 255 + 31) / 63); }

std::uint32_t Pixel(const Rgb6& c);

// The attribute controller's default palette on a colour VGA: text colour
// k is shown by this colour-table entry.
inline constexpr std::uint8_t AttributeEntry[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// cursorVisible: the blink phase of the text cursor.
void RenderScreen(const Screen& screen, bool cursorVisible, ScreenImage& out);
void RenderIndexed(const Screen& screen, bool cursorVisible, IndexedImage& out);
void Expand(const IndexedImage& in, ScreenImage& out);

}  // namespace vpc
