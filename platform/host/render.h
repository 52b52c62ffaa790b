// What a VGA monitor shows of the machine's state, as 32-bit pixels: mode 13h
// as 320 x 200 through the colour table, the text modes as 640 x 400 (8x16
// cells for 25 rows, 8x8 for 50) through the font and the attribute colours.
#pragma once

#include <cstdint>

namespace vpc {

class Machine;

inline constexpr int MaxScreenWidth = 640;
inline constexpr int MaxScreenHeight = 400;

struct ScreenImage {
    int width = 0;
    int height = 0;
    // 0xAARRGGBB, row-major, width * height used.
    std::uint32_t pixels[MaxScreenWidth * MaxScreenHeight];
};

// A 6-bit colour component on the 8-bit scale: c * 255 / 63, rounded.
constexpr std::uint8_t Scale6To8(std::uint8_t c) {
    return static_cast<std::uint8_t>((c * 255 + 31) / 63);
}

// cursorVisible: the blink phase of the text cursor.
void RenderScreen(const Machine& machine, bool cursorVisible, ScreenImage& out);

}  // namespace vpc
