#include "fit/colour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "assetlib/palette.h"

namespace zelmot::fit {
namespace {

// x^(1/5) for x in (0, 1], by Newton's method from above in a fixed number
// of steps: only the operations IEEE rounds exactly, so every machine and
// every C library gets the same bits (a library's pow may differ in the
// last one).
double FifthRoot(double x) {
    double y = 1;
    for (int i = 0; i < 64; ++i) {
        const double y2 = y * y;
        y -= (y2 * y2 * y - x) / (5 * y2 * y2);
    }
    return y;
}

// An 8-bit sRGB level (or a level between two, for the thresholds) in
// linear light.
double Decode(double level) {
    const double c = level / 255;
    if (c <= 0.04045) return c / 12.92;
    const double x = (c + 0.055) / 1.055;  // x^2.4 = x^2 * (x^(1/5))^2
    const double r = FifthRoot(x);
    return x * x * r * r;
}

struct Tables {
    std::array<float, 256> linear{};
    std::array<double, 255> above{};  // linear light where level v + 1 begins
};

const Tables& SharedTables() {
    static const Tables t = [] {
        Tables t;
        for (int v = 0; v < 256; ++v) t.linear[static_cast<std::size_t>(v)] = static_cast<float>(Decode(v));
        for (int v = 0; v < 255; ++v) t.above[static_cast<std::size_t>(v)] = Decode(v + 0.5);
        return t;
    }();
    return t;
}

}  // namespace

std::uint8_t LinearToSrgb(float linear) {
    // The level whose encoding rounds to it: the thresholds halfway between
    // levels, on the encoded scale, taken into linear light.
    const auto& above = SharedTables().above;
    return static_cast<std::uint8_t>(std::upper_bound(above.begin(), above.end(), double{linear}) - above.begin());
}

float SrgbToLinear(std::uint8_t v) { return SharedTables().linear[v]; }

Colour ColourOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }

std::array<std::uint8_t, 3> SrgbOf(const Colour& c) {
    auto level = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return {level(c.l), level(c.a), level(c.b)};
}

std::string ColourName(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const int hi = std::max({r, g, b});
    const int lo = std::min({r, g, b});
    const int chroma = hi - lo;
    const int lightness = (hi + lo) / 2;  // 0-255
    if (chroma < 32 || (lightness > 235 && chroma < 64)) {
        if (lightness < 32) return "black";
        if (lightness < 96) return "dark grey";
        if (lightness < 170) return "grey";
        if (lightness < 225) return "light grey";
        return "white";
    }
    // Hue in degrees, as six sectors of 60.
    int hue = 0;
    if (hi == r) {
        hue = (60 * (g - b) / chroma + 360) % 360;
    } else if (hi == g) {
        hue = 60 * (b - r) / chroma + 120;
    } else {
        hue = 60 * (r - g) / chroma + 240;
    }
    std::string name;
    if (hue < 15 || hue >= 340) name = "red";
    else if (hue < 45) name = lightness < 110 ? "brown" : "orange";
    else if (hue < 70) name = lightness < 90 ? "olive" : "yellow";
    else if (hue < 165) name = "green";
    else if (hue < 200) name = "cyan";
    else if (hue < 255) name = "blue";
    else if (hue < 290) name = "purple";
    else name = "pink";
    if (name == "brown" || name == "olive") return name;
    if (lightness < 80) return "dark " + name;
    if (lightness > 175) return "light " + name;
    return name;
}

DacColours::DacColours() : table_(64 * 64 * 64) {
    for (unsigned r = 0; r < 64; ++r) {
        for (unsigned g = 0; g < 64; ++g) {
            for (unsigned b = 0; b < 64; ++b) {
                table_[(r * 64 + g) * 64 + b] = ColourOf(DacTo8Bit(static_cast<std::uint8_t>(r)),
                                                         DacTo8Bit(static_cast<std::uint8_t>(g)),
                                                         DacTo8Bit(static_cast<std::uint8_t>(b)));
            }
        }
    }
}

std::uint8_t DacLevel(std::uint8_t v) {
    // dacTo8Bit rounds, so the nearest level is the one whose image is nearest.
    std::uint8_t best = 0;
    int bestDiff = 256;
    for (unsigned k = 0; k < 64; ++k) {
        const int diff = std::abs(int{DacTo8Bit(static_cast<std::uint8_t>(k))} - int{v});
        if (diff < bestDiff) {
            bestDiff = diff;
            best = static_cast<std::uint8_t>(k);
        }
    }
    return best;
}

}  // namespace zelmot::fit
