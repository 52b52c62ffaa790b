/*
 * Tests vpc::SharpScale, built only with SDL2, through one helper: Scaled prepares a scaler for
 * the two sizes, scales into a buffer with spare columns and returns the picture without them. The
 * tests then check whole multiples, a fractional factor, an exact half-way mix and shrinking.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#if ZELMOT_HAVE_SDL2
#include "platform/host/display/sharp_scale.h"

namespace {

std::vector<std::uint32_t> Scaled(const std::vector<std::uint32_t>& source, int sw, int sh, int ow, int oh) {
    vpc::SharpScale scale;
    scale.Prepare(sw, sh, ow, oh);
    // Rows wider than the picture, as in a window: nothing beyond it is touched.
    const int pitch = ow + 3;
    // The spare columns hold a known value, checked below; the pitch counts pixels, not bytes.
    std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch) * oh, 0x12345678u);
    scale.Scale(source.data(), out.data(), pitch);
    for (int y = 0; y < oh; ++y) {
        for (int x = ow; x < pitch; ++x) EXPECT_EQ(out[y * pitch + x], 0x12345678u);
    }
    std::vector<std::uint32_t> picture;
    for (int y = 0; y < oh; ++y) picture.insert(picture.end(), out.begin() + y * pitch, out.begin() + y * pitch + ow);
    return picture;
}

std::vector<std::uint32_t> Pattern(int w, int h) {
    std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
    // The multiplication wraps modulo 2^32 and the shift keeps its top 24 bits, so neighbours get
    // quite different colours: i = 1 gives 0xFF9E3779.
    for (int i = 0; i < w * h; ++i) p[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    return p;
}

TEST(SharpScale, AWholeMultipleRepeatsEachPixel) {
    const auto source = Pattern(320, 200);
    for (const auto& [w, h] : {std::pair{320, 200}, std::pair{960, 600}, std::pair{1600, 1200}, std::pair{640, 1000}}) {
        const auto out = Scaled(source, 320, 200, w, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            // At 1600x1200 the factors are 5 and 6, so output (7, 13) must equal source (1, 2),
            // index 641.
            for (int x = 0; x < w; ++x) wrong += out[y * w + x] != source[(y / (h / 200)) * 320 + x / (w / 320)];
        }
        EXPECT_EQ(wrong, 0) << w << "x" << h;
    }
}

TEST(SharpScale, OnlyTheFractionIsSmoothedBetweenNeighbours) {
    // Columns 0, 255, 0, 255, ...: 1440 / 320 is 4 whole and a fraction.
    std::vector<std::uint32_t> source(320 * 2);
    for (int x = 0; x < 320; ++x) source[x] = source[320 + x] = x % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    const auto out = Scaled(source, 320, 2, 1440, 2);
    int mixed = 0;
    for (int x = 0; x < 1440; ++x) {
        const std::uint32_t p = out[x];
        EXPECT_EQ(p, out[1440 + x]);
        EXPECT_EQ(p >> 24, 0xFFu);
        EXPECT_TRUE((p & 0xFF) == (p >> 8 & 0xFF) && (p & 0xFF) == (p >> 16 & 0xFF)) << x;
        if (p != 0xFF000000u && p != 0xFFFFFFFFu) ++mixed;
    }
    // Mixed pixels only at the 319 edges, at most two each (the fraction
    // is under one); every source pixel keeps at least 3 of its 4 sharp.
    EXPECT_GT(mixed, 0);
    EXPECT_LE(mixed, 2 * 319);
    int run = 0, shortest = 1440;
    // Goes one step past the end to close the last run; x < 1440 is tested before out[x] is read.
    for (int x = 0; x <= 1440; ++x) {
        const bool sharp = x < 1440 && (out[x] == 0xFF000000u || out[x] == 0xFFFFFFFFu);
        if (sharp && x > 0 && out[x] == out[x - 1]) {
            ++run;
        } else {
            // x - run is where the run began: one of 4 pixels ended by x = 4 began at column 0 and
            // is left out, one of 4 ended by x = 9 began at 5 and counts.
            if (run > 0 && x > run + 1 && x < 1440) shortest = std::min(shortest, run);  // not the first or last
            run = sharp ? 1 : 0;
        }
    }
    EXPECT_GE(shortest, 3);
}

TEST(SharpScale, HalfWayMixesEachChannelHalfWay) {
    // Two rows shown as three: the middle row is half of each.
    const std::vector<std::uint32_t> source = {0xFF000000u, 0xFFFF80FEu};
    const auto out = Scaled(source, 1, 2, 1, 3);
    EXPECT_EQ(out[0], 0xFF000000u);
    EXPECT_EQ(out[2], 0xFFFF80FEu);
    EXPECT_EQ(out[1] >> 24, 0xFFu);
    // Half of FF, 80 and FE is 127.5, 64 and 127; the tolerance allows either rounding.
    EXPECT_NEAR(static_cast<int>(out[1] >> 16 & 0xFF), 0x80, 1);
    EXPECT_NEAR(static_cast<int>(out[1] >> 8 & 0xFF), 0x40, 1);
    EXPECT_NEAR(static_cast<int>(out[1] & 0xFF), 0x7F, 1);
}

TEST(SharpScale, SmallerThanTheSourceStaysInside) {
    const auto source = Pattern(640, 400);
    for (const auto& [w, h] : {std::pair{160, 120}, std::pair{1, 1}, std::pair{639, 399}}) {
        // Each call also runs the margin check in Scaled, here with factors under one.
        const auto out = Scaled(source, 640, 400, w, h);
        EXPECT_EQ(out.size(), static_cast<std::size_t>(w) * h);
    }
}

}  // namespace
#endif
