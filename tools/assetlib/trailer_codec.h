// Building and reading the asset block: sprite, run-length picture, palette.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assetlib/image.h"
#include "assetlib/palette.h"
#include "assetlib/trailer_layout.h"

namespace zelmot {

// count + 1 pixels of value.
struct RunPair {
    std::uint8_t count;
    std::uint8_t value;
    bool operator==(const RunPair&) const = default;
};

// Refuse art the intro cannot show: wrong size or indices out of range.
void CheckPicture(const IndexedImage& picture);
void CheckSprite(const IndexedImage& sprite);

// Runs of the picture, row by row. A run never crosses a row end; a run
// longer than the longest pair is split into pairs of 256 pixels and the
// rest, so only then do two neighbouring pairs in a row share a value.
std::vector<RunPair> EncodePicture(const IndexedImage& picture);

// Fills the stream up to the fixed pair count with single pixels past the
// end of the picture, which the loader drops. Refuses a stream that is
// already too long.
std::vector<RunPair> PadStream(std::vector<RunPair> pairs);

// The whole block: sprite, stream, palette.
std::vector<std::uint8_t> AssembleTrailer(const IndexedImage& sprite, std::span<const RunPair> pairs,
                                          const Palette& palette);
std::vector<std::uint8_t> BuildTrailer(const IndexedImage& picture, const IndexedImage& sprite, const Palette& palette);

struct StreamStats {
    std::size_t pairs = 0;
    std::size_t picturePairs = 0;  // pairs up to the one that yields the last picture pixel
    std::size_t pixels = 0;        // every pixel the pairs yield, the dropped ones too
    std::size_t singlePixelPairs = 0;
    std::size_t longestRun = 0;
    bool runsCrossRows = false;                  // within the picture, or past its end
    std::array<std::size_t, 256> indexCounts{};  // over the picture's pixels only
};

// Expands a whole stream into a 320x200 picture with the intro's own
// loader: pixels beyond the picture are dropped, pixels the stream does
// not yield are left as they were. Not for two threads at once.
StreamStats ExpandStream(std::span<const std::uint8_t> stream, IndexedImage& picture);

struct Unpacked {
    IndexedImage picture;  // pixels the stream does not reach are 0
    IndexedImage sprite;
    Palette palette{};
    StreamStats stats;
};

// Reads the last bytes of an asset file, as the intro's loaders do;
// anything before them is ignored. Not for two threads at once.
Unpacked ReadTrailer(std::span<const std::uint8_t> file);

}  // namespace zelmot
