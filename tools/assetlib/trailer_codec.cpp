/*
 * Turns a checked picture and sprite into the fixed-size asset block, and reads such a block back
 * with figures about its stream. Building goes one way: check both images, collect the picture's
 * runs, pad them to the fixed pair count, then join sprite, pairs and palette. Reading takes the
 * block from the end of the file and leaves the expansion to the intro's loader in memory_pc,
 * while the figures come from a separate walk over the same pairs. The loader's colour table is
 * shared state, so the palette is copied out right after its load.
 */
#include "assetlib/trailer_codec.h"

#include <algorithm>

#include "memory_pc/memory_pc.h"

namespace zelmot {
namespace {

using namespace trailer;

std::string Where(std::size_t x, std::size_t y) { return "column " + std::to_string(x) + ", row " + std::to_string(y); }

void CheckImage(const IndexedImage& image, const char* what, std::size_t width, std::size_t height, std::uint8_t lo,
                std::uint8_t hi, bool transparency) {
    // The size is settled first, so the scan below can index by the expected width and height.
    if (image.width != width || image.height != height) {
        throw AssetError(std::string(what) + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                         ", it must be " + std::to_string(width) + "x" + std::to_string(height));
    }
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t v = image.At(x, y);
            // With transparency on, 255 passes although it lies above hi: for a sprite 4 and 255
            // pass, 3 and 16 do not.
            if ((v >= lo && v <= hi) || (transparency && v == TransparentIndex)) continue;
            throw AssetError(std::string(what) + " has index " + std::to_string(v) + " at " + Where(x, y) +
                             "; allowed are " + std::to_string(lo) + "-" + std::to_string(hi) +
                             (transparency ? " and 255 (transparent)" : ""));
        }
    }
}

}  // namespace

void CheckPicture(const IndexedImage& picture) {
    CheckImage(picture, "picture", PictureWidth, PictureHeight, PictureMinIndex, PictureMaxIndex, false);
}

void CheckSprite(const IndexedImage& sprite) {
    CheckImage(sprite, "sprite", SpriteWidth, SpriteHeight, SpriteMinIndex, SpriteMaxIndex, true);
}

std::vector<RunPair> EncodePicture(const IndexedImage& picture) {
    std::vector<RunPair> pairs;
    for (std::size_t y = 0; y < picture.height; ++y) {
        std::size_t x = 0;
        while (x < picture.width) {
            const std::uint8_t v = picture.At(x, y);
            std::size_t end = x + 1;
            while (end < picture.width && picture.At(end, y) == v) ++end;
            // A run longer than a pair can hold goes out as several pairs.
            for (std::size_t left = end - x; left > 0;) {
                // A full row of 320 equal pixels goes out as 256 and 64, stored as counts 255 and
                // 63. n stays within 1 to 256, so n - 1 fits the byte.
                const std::size_t n = left < MaxRun ? left : MaxRun;
                pairs.push_back({static_cast<std::uint8_t>(n - 1), v});
                left -= n;
            }
            x = end;
        }
    }
    return pairs;
}

std::vector<RunPair> PadStream(std::vector<RunPair> pairs) {
    if (pairs.size() > PairCount) {
        throw AssetError("picture needs " + std::to_string(pairs.size()) + " pairs, only " + std::to_string(PairCount) +
                         " fit");
    }
    // Two alternating values, neither equal to the last run's, so the filler
    // reads like more runs and never merges with its neighbour.
    const std::uint8_t last = pairs.empty() ? 0 : pairs.back().value;
    // A picture ending in 12 gets filler 13, 12, 13 and so on; any other ending, or no pairs at
    // all, starts with 12.
    std::uint8_t next = last == 12 ? 13 : 12;
    while (pairs.size() < PairCount) {
        pairs.push_back({0, next});
        next = next == 12 ? 13 : 12;
    }
    return pairs;
}

// Checks no sizes itself. Regions are found by their distance from the end, so the sprite must
// hold SpriteBytes pixels and pairs exactly PairCount entries, or the loader would look in the
// wrong place.
std::vector<std::uint8_t> AssembleTrailer(const IndexedImage& sprite, std::span<const RunPair> pairs,
                                          const Palette& palette) {
    std::vector<std::uint8_t> out;
    out.reserve(TrailerBytes);
    out.insert(out.end(), sprite.pixels.begin(), sprite.pixels.end());
    for (const RunPair& p : pairs) {
        out.push_back(p.count);
        out.push_back(p.value);
    }
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

std::vector<std::uint8_t> BuildTrailer(const IndexedImage& picture, const IndexedImage& sprite,
                                       const Palette& palette) {
    CheckPicture(picture);
    CheckSprite(sprite);
    return AssembleTrailer(sprite, PadStream(EncodePicture(picture)), palette);
}

namespace {

// The figures of a stream for a picture `width` pixels wide and `size`
// pixels in all.
StreamStats MeasureStream(std::span<const std::uint8_t> stream, std::size_t width, std::size_t size) {
    StreamStats s;
    s.pairs = stream.size() / 2;
    for (std::size_t i = 0; i < s.pairs; ++i) {
        const std::size_t run = std::size_t{stream[2 * i]} + 1;
        const std::uint8_t value = stream[2 * i + 1];
        const std::size_t first = s.pixels;
        s.pixels += run;
        if (run == 1) ++s.singlePixelPairs;
        s.longestRun = std::max(s.longestRun, run);
        // Pairs that start past the picture still count in pixels, longestRun and
        // singlePixelPairs, but not in the figures below.
        if (first >= size) continue;
        s.picturePairs = i + 1;
        // The last picture run may spill over: with 64000 pixels in all, a run of 20 from pixel
        // 63990 adds only 10.
        s.indexCounts[value] += std::min(s.pixels, size) - first;
        // Compares the rows of the run's first and last pixel: 10 pixels from 315 at width 320 end
        // at 324, so row 0 meets row 1.
        if (first / width != (s.pixels - 1) / width) s.runsCrossRows = true;
    }
    return s;
}

}  // namespace

StreamStats ExpandStream(std::span<const std::uint8_t> stream, IndexedImage& picture) {
    if (stream.size() != StreamBytes || picture.width != PictureWidth || picture.height != PictureHeight) {
        throw AssetError("a picture stream is " + std::to_string(StreamBytes) + " bytes, for a picture of " +
                         std::to_string(PictureWidth) + "x" + std::to_string(PictureHeight));
    }
    // The intro's own loader expands it: the stream, then a palette for it
    // to load, make an asset file.
    std::vector<std::uint8_t> file(stream.begin(), stream.end());
    // PictureFromEnd counts stream and palette together, so this appends PaletteBytes zeros and
    // puts the stream where the loader looks for it.
    file.resize(PictureFromEnd, 0);
    memory_pc::LoadPicture(file, picture.pixels.data());
    return MeasureStream(stream, picture.width, picture.pixels.size());
}

Unpacked ReadTrailer(std::span<const std::uint8_t> file) {
    if (file.size() < TrailerBytes) {
        throw AssetError("file is " + std::to_string(file.size()) + " bytes long, an asset file needs at least " +
                         std::to_string(TrailerBytes));
    }
    const auto block = file.subspan(file.size() - TrailerBytes);
    Unpacked u;
    u.sprite = IndexedImage(SpriteWidth, SpriteHeight);
    std::copy_n(block.begin(), SpriteBytes, u.sprite.pixels.begin());
    // Picture and palette as the intro's own loader reads them.
    u.picture = IndexedImage(PictureWidth, PictureHeight);
    memory_pc::LoadPicture(block, u.picture.pixels.data());
    std::copy_n(memory_pc::ColourTable(), PaletteBytes, u.palette.begin());
    u.stats = MeasureStream(block.subspan(SpriteBytes, StreamBytes), PictureWidth, PictureSize);
    return u;
}

}  // namespace zelmot
