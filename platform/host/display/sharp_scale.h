// The screen scaled for the window, sharp: each pixel repeated the largest
// whole number of times that fits, and only the fraction left over smoothed
// (linearly, between the repeated pixels), in one pass.  At a whole
// multiple that is plain repetition.
#pragma once

#include <cstdint>
#include <vector>

namespace vpc {

class SharpScale {
public:
    // Builds the tables for a source of sourceW x sourceH shown at outW x outH.
    void Prepare(int sourceW, int sourceH, int outW, int outH);
    bool PreparedFor(int sourceW, int sourceH, int outW, int outH) const {
        return sourceW == sourceW_ && sourceH == sourceH_ && outW == outW_ && outH == outH_;
    }
    // source: sourceW x sourceH 32-bit pixels; out: outH rows of outW,
    // outPitch pixels apart.
    void Scale(const std::uint32_t* source, std::uint32_t* out, int outPitch);

    // One output pixel's place on an axis: between source pixels first and
    // second, weight/256 of the way (0: first alone).
    struct Tap {
        std::uint16_t first, second;
        std::uint16_t weight;
    };
    static std::vector<Tap> Taps(int source, int out);

private:
    int sourceW_ = 0, sourceH_ = 0, outW_ = 0, outH_ = 0;
    std::vector<Tap> columns_, rows_;
    std::vector<std::uint32_t> blended_;  // two source rows mixed
};

}  // namespace vpc
