// Layout of the asset block appended to zelmot.exe, in the tools' terms.
// Every region is found by its distance from the end of the file, so
// nothing before it matters.  The intro's own constants are the source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/trailer.h"

namespace zelmot::trailer {

inline constexpr std::size_t PictureWidth = 320;
inline constexpr std::size_t PictureHeight = 200;
inline constexpr std::size_t PictureSize = PictureWidth * PictureHeight;

inline constexpr std::size_t SpriteWidth = ::SpriteWidth;
inline constexpr std::size_t SpriteHeight = ::SpriteHeight;
inline constexpr std::size_t SpriteBytes = SpriteWidth * SpriteHeight;
inline constexpr std::uint8_t TransparentIndex = ::TransparentIndex;

// A pair (count, value) stands for count + 1 pixels of value.
inline constexpr std::size_t PairCount = ::PicturePairCount;
inline constexpr std::size_t StreamBytes = PairCount * 2;
inline constexpr std::size_t MaxRun = 256;

inline constexpr std::size_t PaletteEntries = 256;
inline constexpr std::size_t PaletteBytes = PaletteEntries * 3;

// Distances from the end of the file; the sprite comes first.
inline constexpr std::size_t PaletteFromEnd = PaletteBytes;
inline constexpr std::size_t PictureFromEnd = PaletteFromEnd + StreamBytes;
inline constexpr std::size_t SpriteFromEnd = PictureFromEnd + SpriteBytes;
inline constexpr std::size_t TrailerBytes = SpriteFromEnd;

// The indices the artwork may use.
inline constexpr std::uint8_t PictureMinIndex = 2;
inline constexpr std::uint8_t PictureMaxIndex = 15;
inline constexpr std::uint8_t SpriteMinIndex = 4;
inline constexpr std::uint8_t SpriteMaxIndex = 15;

static_assert(PictureSize == ::PictureSize);
static_assert(PaletteFromEnd == ::PaletteFromEnd);
static_assert(PictureFromEnd == ::PictureFromEnd);
static_assert(TrailerBytes == ::SpriteFromEnd);

}  // namespace zelmot::trailer
