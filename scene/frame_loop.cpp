/*
 * Runs the animation until the fade that Esc starts is over. Each frame moves the centre, restores
 * the background in the work buffer, draws four sprites around the centre and only then copies the
 * result to the screen. The sprites keep moving during the fade. The buffers and orbit tables must
 * be ready before the call.
 */
#include "intro/globals.h"
#include "platform/platform.h"
#include "scene/scene.h"

namespace {
constexpr std::int16_t StartCenter = -100;
constexpr std::int16_t CenterStep = 3;
constexpr std::int16_t CenterLimitX = 70;
constexpr std::int16_t CenterLimitY = 50;
constexpr std::int16_t OrbitStep = 2;
constexpr std::int16_t OrbitWrap = 360;
constexpr std::int16_t SpriteSpacing = 90;
constexpr std::int16_t SpriteCount = 4;
constexpr std::uint8_t EscMakeCode = 0x01;
constexpr std::uint8_t LastFadeStep = 65;
}  // namespace

void RunFrameLoop() {
    // OrbitAngle keeps the zero it had at start-up.
    CenterX = StartCenter;
    CenterY = StartCenter;
    Finished = false;
    Fading = false;
    FadeSteps = 0;

    do {
        CenterX = static_cast<std::int16_t>(CenterX + CenterStep);
        CenterY = static_cast<std::int16_t>(CenterY + CenterStep);
        if (CenterX > CenterLimitX) {
            CenterX = CenterLimitX;
        }
        if (CenterY > CenterLimitY) {
            CenterY = CenterLimitY;
        }

        CopyBackground();

        OrbitAngle = static_cast<std::int16_t>(OrbitAngle + OrbitStep);
        if (OrbitAngle > OrbitWrap) {
            OrbitAngle = static_cast<std::int16_t>(OrbitAngle - OrbitWrap);
        }
        for (SpriteNumber = 1; SpriteNumber <= SpriteCount; ++SpriteNumber) {
            OrbitAngle = static_cast<std::int16_t>(OrbitAngle + SpriteSpacing);
            SpriteX = static_cast<std::int16_t>(CenterX + OrbitX[OrbitAngle]);
            SpriteY = static_cast<std::int16_t>(CenterY + OrbitY[OrbitAngle]);
            DrawSprite(SpriteX, SpriteY);
        }
        // Four spacings of 90 add up to 360, so this undoes them: 2 goes through 92, 182, 272 and
        // 362 back to 2.
        OrbitAngle = static_cast<std::int16_t>(OrbitAngle - OrbitWrap);

        PresentFrame();

        if (Fading) {
            FadePaletteStep();
            ++FadeSteps;
        }
        if (ReadScanCode() == EscMakeCode) {
            Fading = true;
        }
        // Esc read in frame 1 first fades in frame 2; the 66th step, in frame 67, ends the loop.
        if (FadeSteps > LastFadeStep) {
            Finished = true;
        }
    } while (!Finished);
}
