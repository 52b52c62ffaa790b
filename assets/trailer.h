// The asset trailer: the last 28402 bytes of the program's own file.  Each
// region is found by its distance from the end; there is no header.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t SpriteFromEnd = 28402;
inline constexpr std::uint32_t PictureFromEnd = 27002;
inline constexpr std::uint32_t PaletteFromEnd = 768;
inline constexpr std::uint16_t PictureStreamLength = 26234;
inline constexpr std::uint16_t PicturePairCount = 13117;
inline constexpr std::uint16_t PictureSize = 64000;
inline constexpr std::uint16_t SpriteWidth = 70;
inline constexpr std::uint16_t SpriteHeight = 20;
inline constexpr std::uint8_t TransparentIndex = 255;

static_assert(SpriteFromEnd == SpriteWidth * SpriteHeight + PictureFromEnd);
static_assert(PictureFromEnd == PictureStreamLength + PaletteFromEnd);
static_assert(PictureStreamLength == 2 * PicturePairCount);
