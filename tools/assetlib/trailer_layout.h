// Layout of the asset block appended to zelmot.exe, in the tools' terms.
// Every region is found by its distance from the end of the file, so
// nothing before it matters.  The intro's own constants are the source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/trailer.h"

namespace zelmot::trailer {

inline constexpr std::size_t kPictureWidth = 320;
inline constexpr std::size_t kPictureHeight = 200;
inline constexpr std::size_t kPictureSize = kPictureWidth * kPictureHeight;

inline constexpr std::size_t kSpriteWidth = ::SpriteWidth;
inline constexpr std::size_t kSpriteHeight = ::SpriteHeight;
inline constexpr std::size_t kSpriteBytes = kSpriteWidth * kSpriteHeight;
inline constexpr std::uint8_t kTransparentIndex = ::TransparentIndex;

// A pair (count, value) stands for count + 1 pixels of value.
inline constexpr std::size_t kPairCount = ::PicturePairCount;
inline constexpr std::size_t kStreamBytes = kPairCount * 2;
inline constexpr std::size_t kMaxRun = 256;

inline constexpr std::size_t kPaletteEntries = 256;
inline constexpr std::size_t kPaletteBytes = kPaletteEntries * 3;

// Distances from the end of the file; the sprite comes first.
inline constexpr std::size_t kPaletteFromEnd = kPaletteBytes;
inline constexpr std::size_t kPictureFromEnd = kPaletteFromEnd + kStreamBytes;
inline constexpr std::size_t kSpriteFromEnd = kPictureFromEnd + kSpriteBytes;
inline constexpr std::size_t kTrailerBytes = kSpriteFromEnd;

// The indices the artwork may use.
inline constexpr std::uint8_t kPictureMinIndex = 2;
inline constexpr std::uint8_t kPictureMaxIndex = 15;
inline constexpr std::uint8_t kSpriteMinIndex = 4;
inline constexpr std::uint8_t kSpriteMaxIndex = 15;

static_assert(kPictureSize == ::PictureSize);
static_assert(kPaletteFromEnd == ::PaletteFromEnd);
static_assert(kPictureFromEnd == ::PictureFromEnd);
static_assert(kTrailerBytes == ::SpriteFromEnd);

}  // namespace zelmot::trailer
