// The fitter's stages, for fit.cpp and the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "fit/colour.h"
#include "fit/fit.h"

namespace zelmot::fit {

using Rgb = std::array<std::uint8_t, 3>;

// What is fitted: the picture's pixels in stream order, those that must stay
// black, and the sprite's opaque pixels with the weight they carry.
struct Problem {
    std::vector<Colour> pixels;
    std::vector<std::uint8_t> locked;
    std::vector<Colour> sprite;
    double spriteWeight = 1;
};

// Palette slot 0 is always black; slots 1..N are entries 1..N, in 6-bit
// levels.
struct Slots {
    std::vector<Rgb> dac;
    std::vector<Colour> colour;
};

struct Segment {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint8_t slot = 0;
};

// Segments cover the stream in order; a segment longer than 256 pixels
// takes one pair for each 256 begun.
struct Plan {
    std::vector<Segment> segments;
    std::size_t pairs = 0;
    double error = 0;
};

// The problem the framed art poses.
Problem ProblemOf(const Framed& picture, const RgbaImage& sprite);

std::size_t NearestSlot(const Slots& slots, const Colour& colour);
double SpriteError(const Problem& problem, const Slots& slots);

// The cheapest runs for one palette.
class Planner {
public:
    explicit Planner(const Problem& problem) : problem_(problem) {}
    // The plan that costs least in error + price * pairs: a shortest path
    // over the pixels.
    Plan Cheapest(const Slots& slots, double price);
    // The cheapest plan of at most `budget` pairs and at least `close`
    // fewer, where prices allow. `price` is the guess to start from and
    // comes back as the price found.
    Plan WithinBudget(const Slots& slots, std::size_t budget, double& price, std::size_t close);
    // Shortest paths taken so far.
    std::size_t Paths() const { return paths_; }
    // Called with that count as each one starts.
    std::function<void(std::size_t)> onPath;

private:
    const Problem& problem_;
    std::size_t paths_ = 0;
    std::vector<std::uint32_t> started_;  // [pixel]: bit k, a run of slot k starts here
    std::vector<std::uint8_t> prevBest_;  // [pixel]: the cheapest slot one pixel before
};

// The pairs a plan leaves of the budget split its runs where that gains
// most.
void SpendLeftover(const Problem& p, const Slots& slots, Plan& plan, std::size_t budget);

// The DAC colour nearest to `target`.
Rgb NearestDac(const Colour& target, const DacColours& dac);
void SetSlot(Slots& slots, std::size_t k, const Rgb& level, const DacColours& dac);

// A palette of `colours` colours and black for the pixels as they are,
// runs aside: k-means from k-means++ seeds.
Slots PlainPalette(const Problem& problem, int colours, const DacColours& dac);

// The palette of `colours` colours and black, and the runs, chosen
// together; the palette comes back in `slots`.
Plan JointFit(const Problem& problem, int colours, Slots& slots, std::size_t budget, const DacColours& dac,
              const std::function<void(double)>& progress = {});

// The pixels as an ordered dither of `strength` (1 is full) asks for them
// in this palette, where the plain fit `plain` made long runs.
Problem Dithered(const Problem& p, const Slots& slots, const Plan& plain, double strength);

// The plain ways to compare with.
Plan GreedyMerge(const Problem& problem, const Slots& slots, std::span<const std::uint8_t> slotOfPixel,
                 std::size_t budget);
// Runs as the pixels fall.
Plan RunsOf(const Problem& problem, const Slots& slots, std::span<const std::uint8_t> slotOfPixel);

}  // namespace zelmot::fit
