// Crafted asset files for the loader tests.
#pragma once

#include <cstdint>
#include <vector>

namespace zelmot_test {

struct TrailerParts {
    std::vector<std::uint8_t> sprite = std::vector<std::uint8_t>(1400, 255);
    std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs;  // (count, value), padded to 13117
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768, 0);
};

// 13117 pairs: the given ones, then single pixels of alternating 12 and 13.
inline std::vector<std::uint8_t> BuildTrailer(const TrailerParts& parts) {
    std::vector<std::uint8_t> out(parts.sprite);
    std::size_t n = 0;
    for (; n < parts.pairs.size() && n < 13117; ++n) {
        out.push_back(parts.pairs[n].first);
        out.push_back(parts.pairs[n].second);
    }
    for (; n < 13117; ++n) {
        out.push_back(0);
        out.push_back(n % 2 ? 12 : 13);
    }
    out.insert(out.end(), parts.palette.begin(), parts.palette.end());
    return out;
}

// A picture of exactly 64000 pixels: each row is runs of 5 pixels whose
// values follow v(row, run); 12800 pairs.
template <typename F>
std::vector<std::pair<std::uint8_t, std::uint8_t>> RowRuns(F value) {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs;
    for (int row = 0; row < 200; ++row) {
        for (int run = 0; run < 64; ++run) pairs.emplace_back(4, value(row, run));
    }
    return pairs;
}

}  // namespace zelmot_test
