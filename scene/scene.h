#pragma once

#include <cstdint>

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
