#include "platform/host/display/sharp_scale.h"

#include <algorithm>
#include <cstring>

namespace vpc {

namespace {

std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    // Red and blue, then alpha and green, two channels at a time.
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t rb = ((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8 & 0x00FF00FFu;
    const std::uint32_t ag = ((a >> 8 & 0x00FF00FFu) * keep + (b >> 8 & 0x00FF00FFu) * weight) & 0xFF00FF00u;
    return rb | ag;
}

}  // namespace

std::vector<SharpScale::Tap> SharpScale::Taps(int source, int out) {
    // The whole multiple first, sharp; then a linear filter samples that
    // at pixel centres, so only pixels that straddle two source pixels mix.
    const int whole = std::max(1, out / source);
    const long upscaled = static_cast<long>(source) * whole;
    std::vector<Tap> taps(static_cast<std::size_t>(out));
    for (int o = 0; o < out; ++o) {
        // The centre of o, in 1/256ths of an upscaled pixel, less half a pixel.
        long at = ((2L * o + 1) * upscaled * 256) / (2L * out) - 128;
        at = std::clamp(at, 0L, (upscaled - 1) * 256);
        const long u = at >> 8;
        const long next = std::min(u + 1, upscaled - 1);
        Tap tap{static_cast<std::uint16_t>(u / whole), static_cast<std::uint16_t>(next / whole),
                static_cast<std::uint16_t>(at & 255)};
        // Exactly on one, or between two of the same: that one alone.
        if (tap.first == tap.second || tap.weight == 0) {
            tap.second = tap.first;
            tap.weight = 0;
        }
        taps[static_cast<std::size_t>(o)] = tap;
    }
    return taps;
}

void SharpScale::Prepare(int sourceW, int sourceH, int outW, int outH) {
    sourceW_ = sourceW;
    sourceH_ = sourceH;
    outW_ = outW;
    outH_ = outH;
    columns_ = Taps(sourceW, outW);
    rows_ = Taps(sourceH, outH);
    blended_.assign(static_cast<std::size_t>(sourceW), 0);
}

void SharpScale::Scale(const std::uint32_t* source, std::uint32_t* out, int outPitch) {
    const Tap* previous = nullptr;
    for (int y = 0; y < outH_; ++y) {
        std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y) * outPitch;
        const Tap& row = rows_[static_cast<std::size_t>(y)];
        // Most rows repeat the one above.
        if (previous != nullptr && previous->first == row.first && previous->second == row.second &&
            previous->weight == row.weight) {
            std::memcpy(line, line - outPitch, static_cast<std::size_t>(outW_) * sizeof *line);
            continue;
        }
        previous = &row;
        const std::uint32_t* from = source + static_cast<std::ptrdiff_t>(row.first) * sourceW_;
        if (row.weight != 0) {
            const std::uint32_t* second = source + static_cast<std::ptrdiff_t>(row.second) * sourceW_;
            for (int x = 0; x < sourceW_; ++x)
                blended_[static_cast<std::size_t>(x)] = Mix(from[x], second[x], row.weight);
            from = blended_.data();
        }
        for (int x = 0; x < outW_; ++x) {
            const Tap& column = columns_[static_cast<std::size_t>(x)];
            line[x] = column.weight == 0 ? from[column.first]
                                         : Mix(from[column.first], from[column.second], column.weight);
        }
    }
}

}  // namespace vpc
