#include "assetlib/trailer_codec.h"

#include <algorithm>

#include "memory_pc/memory_pc.h"

namespace zelmot {
namespace {

using namespace trailer;

std::string where(std::size_t x, std::size_t y) {
  return "column " + std::to_string(x) + ", row " + std::to_string(y);
}

void checkImage(const IndexedImage& image, const char* what, std::size_t width,
                std::size_t height, std::uint8_t lo, std::uint8_t hi, bool transparency) {
  if (image.width != width || image.height != height) {
    throw AssetError(std::string(what) + " is " + std::to_string(image.width) + "x" +
                     std::to_string(image.height) + ", it must be " + std::to_string(width) +
                     "x" + std::to_string(height));
  }
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t v = image.at(x, y);
      if ((v >= lo && v <= hi) || (transparency && v == kTransparentIndex)) continue;
      throw AssetError(std::string(what) + " has index " + std::to_string(v) + " at " +
                       where(x, y) + "; allowed are " + std::to_string(lo) + "-" +
                       std::to_string(hi) + (transparency ? " and 255 (transparent)" : ""));
    }
  }
}

}  // namespace

void checkPicture(const IndexedImage& picture) {
  checkImage(picture, "picture", kPictureWidth, kPictureHeight, kPictureMinIndex,
             kPictureMaxIndex, false);
}

void checkSprite(const IndexedImage& sprite) {
  checkImage(sprite, "sprite", kSpriteWidth, kSpriteHeight, kSpriteMinIndex, kSpriteMaxIndex,
             true);
}

std::vector<RunPair> encodePicture(const IndexedImage& picture) {
  std::vector<RunPair> pairs;
  for (std::size_t y = 0; y < picture.height; ++y) {
    std::size_t x = 0;
    while (x < picture.width) {
      const std::uint8_t v = picture.at(x, y);
      std::size_t end = x + 1;
      while (end < picture.width && picture.at(end, y) == v) ++end;
      // A run longer than a pair can hold goes out as several pairs.
      for (std::size_t left = end - x; left > 0;) {
        const std::size_t n = left < kMaxRun ? left : kMaxRun;
        pairs.push_back({static_cast<std::uint8_t>(n - 1), v});
        left -= n;
      }
      x = end;
    }
  }
  return pairs;
}

std::vector<RunPair> padStream(std::vector<RunPair> pairs) {
  if (pairs.size() > kPairCount) {
    throw AssetError("picture needs " + std::to_string(pairs.size()) + " pairs, only " +
                     std::to_string(kPairCount) + " fit");
  }
  // Two alternating values, neither equal to the last run's, so the filler
  // reads like more runs and never merges with its neighbour.
  const std::uint8_t last = pairs.empty() ? 0 : pairs.back().value;
  std::uint8_t next = last == 12 ? 13 : 12;
  while (pairs.size() < kPairCount) {
    pairs.push_back({0, next});
    next = next == 12 ? 13 : 12;
  }
  return pairs;
}

std::vector<std::uint8_t> assembleTrailer(const IndexedImage& sprite,
                                          std::span<const RunPair> pairs,
                                          const Palette& palette) {
  std::vector<std::uint8_t> out;
  out.reserve(kTrailerBytes);
  out.insert(out.end(), sprite.pixels.begin(), sprite.pixels.end());
  for (const RunPair& p : pairs) {
    out.push_back(p.count);
    out.push_back(p.value);
  }
  out.insert(out.end(), palette.begin(), palette.end());
  return out;
}

std::vector<std::uint8_t> buildTrailer(const IndexedImage& picture, const IndexedImage& sprite,
                                       const Palette& palette) {
  checkPicture(picture);
  checkSprite(sprite);
  return assembleTrailer(sprite, padStream(encodePicture(picture)), palette);
}

namespace {

// The figures of a stream for a picture `width` pixels wide and `size`
// pixels in all.
StreamStats streamStats(std::span<const std::uint8_t> stream, std::size_t width, std::size_t size) {
  StreamStats s;
  s.pairs = stream.size() / 2;
  for (std::size_t i = 0; i < s.pairs; ++i) {
    const std::size_t run = std::size_t{stream[2 * i]} + 1;
    const std::uint8_t value = stream[2 * i + 1];
    const std::size_t first = s.pixels;
    s.pixels += run;
    if (run == 1) ++s.singlePixelPairs;
    s.longestRun = std::max(s.longestRun, run);
    if (first >= size) continue;
    s.picturePairs = i + 1;
    s.indexCounts[value] += std::min(s.pixels, size) - first;
    if (first / width != (s.pixels - 1) / width) s.runsCrossRows = true;
  }
  return s;
}

}  // namespace

StreamStats expandStream(std::span<const std::uint8_t> stream, IndexedImage& picture) {
  if (stream.size() != kStreamBytes || picture.width != kPictureWidth || picture.height != kPictureHeight) {
    throw AssetError("a picture stream is " + std::to_string(kStreamBytes) + " bytes, for a picture of " +
                     std::to_string(kPictureWidth) + "x" + std::to_string(kPictureHeight));
  }
  // The intro's own loader expands it: the stream, then a palette for it
  // to load, make an asset file.
  std::vector<std::uint8_t> file(stream.begin(), stream.end());
  file.resize(kPictureFromEnd, 0);
  memory_pc::loadPicture(file, picture.pixels.data());
  return streamStats(stream, picture.width, picture.pixels.size());
}

Unpacked readTrailer(std::span<const std::uint8_t> file) {
  if (file.size() < kTrailerBytes) {
    throw AssetError("file is " + std::to_string(file.size()) + " bytes long, an asset file needs at least " +
                     std::to_string(kTrailerBytes));
  }
  const auto block = file.subspan(file.size() - kTrailerBytes);
  Unpacked u;
  u.sprite = IndexedImage(kSpriteWidth, kSpriteHeight);
  std::copy_n(block.begin(), kSpriteBytes, u.sprite.pixels.begin());
  // Picture and palette as the intro's own loader reads them.
  u.picture = IndexedImage(kPictureWidth, kPictureHeight);
  memory_pc::loadPicture(block, u.picture.pixels.data());
  std::copy_n(memory_pc::colourTable(), kPaletteBytes, u.palette.begin());
  u.stats = streamStats(block.subspan(kSpriteBytes, kStreamBytes), kPictureWidth, kPictureSize);
  return u;
}

}  // namespace zelmot
