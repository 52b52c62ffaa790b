#include "fit/colour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "palette.h"

namespace zelmot::fit {
namespace {

// x^(1/5) for x in (0, 1], by Newton's method from above in a fixed number
// of steps: only the operations IEEE rounds exactly, so every machine and
// every C library gets the same bits (a library's pow may differ in the
// last one).
double fifthRoot(double x) {
  double y = 1;
  for (int i = 0; i < 64; ++i) {
    const double y2 = y * y;
    y -= (y2 * y2 * y - x) / (5 * y2 * y2);
  }
  return y;
}

// An 8-bit sRGB level (or a level between two, for the thresholds) in
// linear light.
double decode(double level) {
  const double c = level / 255;
  if (c <= 0.04045) return c / 12.92;
  const double x = (c + 0.055) / 1.055;  // x^2.4 = x^2 * (x^(1/5))^2
  const double r = fifthRoot(x);
  return x * x * r * r;
}

struct Tables {
  std::array<float, 256> linear{};
  std::array<double, 255> above{};  // linear light where level v + 1 begins
};

const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    for (int v = 0; v < 256; ++v) t.linear[static_cast<std::size_t>(v)] = static_cast<float>(decode(v));
    for (int v = 0; v < 255; ++v) t.above[static_cast<std::size_t>(v)] = decode(v + 0.5);
    return t;
  }();
  return t;
}

}  // namespace

std::uint8_t linearToSrgb(float linear) {
  // The level whose encoding rounds to it: the thresholds halfway between
  // levels, on the encoded scale, taken into linear light.
  const auto& above = tables().above;
  return static_cast<std::uint8_t>(std::upper_bound(above.begin(), above.end(), double{linear}) - above.begin());
}

float srgbToLinear(std::uint8_t v) { return tables().linear[v]; }

Colour colourOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {r / 255.0f, g / 255.0f, b / 255.0f};
}

std::array<std::uint8_t, 3> srgbOf(const Colour& c) {
  auto level = [](float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  };
  return {level(c.l), level(c.a), level(c.b)};
}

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
    if (diff < bestDiff) {
      bestDiff = diff;
      best = static_cast<std::uint8_t>(k);
    }
  }
  return best;
}

}  // namespace zelmot::fit
