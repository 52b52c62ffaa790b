#include "intro/intro.h"

#include "assets/loaders.h"
#include "credits/credits.h"
#include "intro/globals.h"
#include "platform/platform.h"
#include "scene/scene.h"

namespace {
constexpr std::uint16_t LoadingTextMode = 259;  // 80 x 50: mode 3 with the 8 x 8 font
constexpr std::uint16_t CreditsTextMode = 3;
constexpr std::uint8_t BiosTextMode = 0x03;
constexpr std::uint8_t Cyan = 3;
}  // namespace

void RunIntro() {
    FillBlock(TextMemory, 0, 8000, 0);  // the 80 x 50 cells, before the mode change
    SetTextMode(LoadingTextMode);
    MoveCursor(30, 25);
    SetTextColor(Cyan);
    WriteText("Creating connection");

    AllocateBuffers();
    LoadPicture(AssetFile, BackgroundBuffer);
    WaitMilliseconds(100);
    RevealPicture();
    LoadSprite();
    BuildOrbitTables();
    RunFrameLoop();
    ReleaseBuffers();

    SetVideoMode(BiosTextMode);
    // Once more through the console, so its window shrinks to 80 x 25 and
    // the colour is the start-up one again.
    SetTextMode(CreditsTextMode);
    ShowCredits();
    Terminate(0);
}
