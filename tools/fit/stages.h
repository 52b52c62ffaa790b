// The fitter's stages, for fit.cpp and the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// libimagequant's palette of at most `colours` 8-bit colours for the
// picture and sprite together, black left out (it is free).
std::vector<Rgb> quantise(const Framed& picture, std::span<const Rgb> sprite, double spriteWeight,
                          int colours, bool keepBlackFree);

// The same, and every picture pixel mapped to one of the colours (no
// dither), for the baselines.
struct Remapped {
  std::vector<Rgb> colours;
  std::vector<std::uint8_t> indices;
};
Remapped quantiseAndRemap(const Framed& picture, int colours);

Slots makeSlots(std::span<const Rgb> colours8, const DacColours& dac);
std::size_t nearestSlot(const Slots& slots, const Colour& colour);
double spriteError(const Problem& problem, const Slots& slots);

// The three ways to choose the runs within `budget` pairs.
Plan jointFit(const Problem& problem, Slots& slots, std::size_t budget, const DacColours& dac);
Plan greedyMerge(const Problem& problem, const Slots& slots,
                 std::span<const std::uint8_t> slotOfPixel, std::size_t budget);
// Runs as the pixels fall.
Plan runsOf(const Problem& problem, const Slots& slots, std::span<const std::uint8_t> slotOfPixel);

}  // namespace zelmot::fit
