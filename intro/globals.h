// The intro's whole state.  Everything is global and zero at start-up; the
// frame loop relies on that for OrbitAngle.
#pragma once

#include <cstdint>

#include "platform/far_buffer.h"

inline constexpr const char* AssetFile = "zelmot.exe";

// The shape of every screen buffer, graphics memory's included: 320 x 200,
// one byte a pixel, row after row.
inline constexpr std::uint16_t ScreenWidth = 320;
inline constexpr std::uint16_t ScreenHeight = 200;
inline constexpr std::uint16_t ScreenSize = 64000;

inline constexpr std::uint16_t OrbitTableSize = 721;

extern FarBuffer BackgroundBuffer;
extern FarBuffer WorkBuffer;
extern FarBuffer SpriteBuffer;

extern std::int16_t OrbitX[OrbitTableSize];
extern std::int16_t OrbitY[OrbitTableSize];

extern std::int16_t CenterX;
extern std::int16_t CenterY;
extern std::int16_t OrbitAngle;
extern std::int16_t SpriteX;
extern std::int16_t SpriteY;
extern bool Fading;
extern bool Finished;
extern std::uint8_t FadeSteps;

// The fade step's working copy of one colour-table entry.
extern std::int16_t FadeRed;
extern std::int16_t FadeGreen;
extern std::int16_t FadeBlue;

// Loop counters, global like the rest.
extern std::int16_t RevealRow;
extern std::int16_t DrawRow;
extern std::int16_t DrawColumn;
extern std::int16_t OrbitIndex;
extern std::int16_t SpriteNumber;
extern std::uint8_t FadeIndex;
