/*
 * Converts 8-bit sRGB to linear light and to the 0-1 error space and back, and finds DAC levels
 * for 8-bit components. Decoding reads a table filled on first use, while encoding computes the
 * curve directly. DacColours prepares its whole cube in the constructor, so later lookups are one
 * index.
 */
#include "fit/colour.h"

#include <algorithm>
#include <cmath>

#include "palette.h"

namespace zelmot::fit {
namespace {

const std::array<float, 256>& linearTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      // The curve is straight near black: i = 10 gives c = 0.0392 and is divided, i = 11 gives
      // 0.0431 and takes the power.
      t[static_cast<std::size_t>(i)] =
          static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

}  // namespace

std::uint8_t linearToSrgb(float linear) {
  // Clamping first keeps the result within 0-255 for the cast.
  const double c = linear <= 0 ? 0.0 : linear >= 1 ? 1.0 : linear;
  const double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(v * 255));
}

float srgbToLinear(std::uint8_t v) { return linearTable()[v]; }

Colour colourOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {r / 255.0f, g / 255.0f, b / 255.0f};
}

std::array<std::uint8_t, 3> srgbOf(const Colour& c) {
  auto level = [](float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  };
  return {level(c.l), level(c.a), level(c.b)};
}

// Blue varies fastest, as at() expects: (1, 2, 3) lies at (1 * 64 + 2) * 64 + 3 = 4227.
DacColours::DacColours() : table_(64 * 64 * 64) {
  for (unsigned r = 0; r < 64; ++r) {
    for (unsigned g = 0; g < 64; ++g) {
      for (unsigned b = 0; b < 64; ++b) {
        table_[(r * 64 + g) * 64 + b] =
            colourOf(dacTo8Bit(static_cast<std::uint8_t>(r)), dacTo8Bit(static_cast<std::uint8_t>(g)),
                     dacTo8Bit(static_cast<std::uint8_t>(b)));
      }
    }
  }
}

std::uint8_t dacLevel(std::uint8_t v) {
  // dacTo8Bit rounds, so the nearest level is the one whose image is nearest.
  std::uint8_t best = 0;
  int bestDiff = 256;
  for (unsigned k = 0; k < 64; ++k) {
    const int diff = std::abs(int{dacTo8Bit(static_cast<std::uint8_t>(k))} - int{v});
    // On a tie the lower level stays.
    if (diff < bestDiff) {
      bestDiff = diff;
      best = static_cast<std::uint8_t>(k);
    }
  }
  return best;
}

}  // namespace zelmot::fit
