// The screen as the intro will show it, drawn by the intro's own code.
#pragma once

#include <cstdint>

namespace zelmot::preview {

// The frame kept: the saucers' centre has come to rest and they circle.
inline constexpr int kFrame = 100;

// The screen of frame `frame` (from 1) of the animation, 64000 palette
// indices, for the 320x200 picture `picture` and the 70x20 sprite `sprite`.
void drawFrame(const std::uint8_t* picture, const std::uint8_t* sprite, int frame, std::uint8_t* screen);

}  // namespace zelmot::preview
