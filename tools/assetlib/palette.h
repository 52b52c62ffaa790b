// The intro's fixed palette: a 16-step grey ramp, repeated once, then black,
// with white in the last entry. Components are 6-bit DAC values.
#pragma once

#include <array>
#include <cstdint>

#include "assetlib/trailer_layout.h"

namespace zelmot {

using Palette = std::array<std::uint8_t, trailer::PaletteBytes>;

Palette StandardPalette();

// DAC components are 6 bits; images want 8.
constexpr std::uint8_t DacTo8Bit(std::uint8_t c) {
    const unsigned v = c & 0x3Fu;  // the adapter ignores the top two bits
    return static_cast<std::uint8_t>((v * 255u + 31u) / 63u);
}

}  // namespace zelmot
