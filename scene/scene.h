#pragma once

#include <cstdint>

inline constexpr std::uint16_t ScreenWidth = 320;
inline constexpr std::uint16_t ScreenHeight = 200;
inline constexpr std::uint16_t ScreenSize = 64000;

// Buffers and whole-screen copies.
void AllocateBuffers();
void ReleaseBuffers();
void RevealPicture();
void CopyBackground();
void PresentFrame();

// Draws the sprite into WorkBuffer with its top-left corner at (x, y).
void DrawSprite(std::int16_t x, std::int16_t y);

void BuildOrbitTables();
void RunFrameLoop();
void FadePaletteStep();
