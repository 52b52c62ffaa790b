// The VGA's character generator: its CP437 fonts, 8x8 and 8x16, embedded at
// build time when the console fonts are installed (font_rom_embed.cpp), or
// none (font_rom_none.cpp).
#pragma once

#include <cstdint>

namespace vpc {

struct Font {
    int height;                  // pixel rows per glyph, each row one byte, bit 7 leftmost
    const std::uint8_t* glyphs;  // 256 glyphs of height bytes, in CP437 order
};

// nullptr when the build has no font of that height.
const Font* TextFont(int height);

}  // namespace vpc
