// Ordered dither that knows about runs. Each pixel lies between the two
// palette colours nearest it, and a 4x4 ordered threshold decides which of
// the two it asks for, in proportion to where it lies between them. Only
// pixels the plain fit put in long runs ask at all: that is where colours
// band into contours, while in short runs there is detail a dither would
// only blur. The runs are then chosen again for the pixels as they ask,
// within the same budget, so the dither takes the pairs that cost least:
// first those the plain fit left unused, then those that bought least.
#include "fit/stages.h"

namespace zelmot::fit {
namespace {

// 4x4 Bayer thresholds, 0-15, each two pixels wide: a pattern of single
// pixels needs a pair for nearly every pixel, more than the budget has for
// a whole sky, while pairs of pixels it can pay for.
constexpr int Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr std::size_t CellWidth = 2;
// Runs of up to this many pixels are detail and stay as they are; from
// there the dither grows to its full strength at LongRun.
constexpr float ShortRun = 4;
constexpr float LongRun = 16;

}  // namespace

Problem Dithered(const Problem& p, const Slots& slots, const Plan& plain, double strength) {
    Problem out = p;
    std::vector<float> smooth(p.pixels.size(), 0.0f);
    for (const Segment& s : plain.segments) {
        const auto l = static_cast<float>(s.length);
        const float f = l <= ShortRun ? 0.0f : l >= LongRun ? 1.0f : (l - ShortRun) / (LongRun - ShortRun);
        for (std::size_t i = s.start; i < s.start + s.length; ++i) smooth[i] = f;
    }
    const std::size_t width = trailer::PictureWidth;
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        if (p.locked[i] != 0 || smooth[i] == 0) continue;
        const Colour& x = p.pixels[i];
        std::size_t first = 0;
        std::size_t second = 0;
        float d1 = 1e30f;
        float d2 = 1e30f;
        for (std::size_t k = 0; k < slots.colour.size(); ++k) {
            const float d = Distance2(x, slots.colour[k]);
            if (d < d1) {
                second = first;
                d2 = d1;
                first = k;
                d1 = d;
            } else if (d < d2) {
                second = k;
                d2 = d;
            }
        }
        if (second == first) continue;  // a palette of one colour
        // Moved along the line from the nearest colour to the next by up to
        // half the way either side: in full strength a pixel a quarter of the
        // way asks for the next colour at a quarter of the thresholds.
        const Colour& a = slots.colour[first];
        const Colour& b = slots.colour[second];
        const float m = (static_cast<float>(Bayer[i / width % 4][i % width / CellWidth % 4]) + 0.5f) / 16 - 0.5f;
        const float shift = static_cast<float>(strength) * smooth[i] * m;
        out.pixels[i] = {x.l + shift * (b.l - a.l), x.a + shift * (b.a - a.a), x.b + shift * (b.b - a.b)};
    }
    return out;
}

}  // namespace zelmot::fit
