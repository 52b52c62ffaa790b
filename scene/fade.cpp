/*
 * Dims palette entries 0 to 16 by one level a call: each colour is read back from the DAC, lowered
 * and written again, so repeated calls carry the fade on.
 */
#include "intro/globals.h"
#include "platform/platform.h"
#include "scene/scene.h"

namespace {
constexpr std::uint8_t LastFadedEntry = 16;

// Down by one, but never below 1: the fade ends in a near black.
std::int16_t Darker(std::int16_t component) {
    // A component of 2 becomes 1; 1 and 0 stay.
    return component - 1 > 0 ? static_cast<std::int16_t>(component - 1) : component;
}
}  // namespace

void FadePaletteStep() {
    for (FadeIndex = 0; FadeIndex <= LastFadedEntry; ++FadeIndex) {
        const DacColor color = ReadDacEntry(FadeIndex);
        FadeRed = Darker(color.red);
        FadeGreen = Darker(color.green);
        FadeBlue = Darker(color.blue);
        WriteDacEntry(FadeIndex, static_cast<std::uint8_t>(FadeRed), static_cast<std::uint8_t>(FadeGreen),
                      static_cast<std::uint8_t>(FadeBlue));
    }
}
