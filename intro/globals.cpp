/*
 * Holds the storage behind the header's extern declarations, so a new variable needs a line in
 * both; the integers and flags start at zero because they are static.
 */
#include "intro/globals.h"

FarBuffer BackgroundBuffer;
FarBuffer WorkBuffer;
FarBuffer SpriteBuffer;

std::int16_t OrbitX[OrbitTableSize];
std::int16_t OrbitY[OrbitTableSize];

std::int16_t CenterX;
std::int16_t CenterY;
std::int16_t OrbitAngle;
std::int16_t SpriteX;
std::int16_t SpriteY;
bool Fading;
bool Finished;
std::uint8_t FadeSteps;

std::int16_t FadeRed;
std::int16_t FadeGreen;
std::int16_t FadeBlue;

std::int16_t RevealRow;
std::int16_t DrawRow;
std::int16_t DrawColumn;
std::int16_t OrbitIndex;
std::int16_t SpriteNumber;
std::uint8_t FadeIndex;
