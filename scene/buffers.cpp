#include "intro/globals.h"
#include "platform/platform.h"
#include "scene/scene.h"

void AllocateBuffers() {
    BackgroundBuffer = AllocateBlock(ScreenSize);
    WorkBuffer = AllocateBlock(ScreenSize);
    SpriteBuffer = AllocateBlock(ScreenSize);
}

void ReleaseBuffers() {
    // In the order of allocation, as the heap has always been given them back.
    ReleaseBlock(BackgroundBuffer, ScreenSize);
    ReleaseBlock(WorkBuffer, ScreenSize);
    ReleaseBlock(SpriteBuffer, ScreenSize);
}

void RevealPicture() {
    // The picture's top rows slide up from the bottom edge, one row a step.
    for (RevealRow = ScreenHeight - 1; RevealRow >= 0; --RevealRow) {
        const std::uint16_t offset = static_cast<std::uint16_t>(ScreenWidth * RevealRow);
        CopyBlock(GraphicsMemory, offset, BackgroundBuffer, 0, static_cast<std::uint16_t>(ScreenSize - offset));
    }
}

void CopyBackground() { CopyBlock(WorkBuffer, 0, BackgroundBuffer, 0, ScreenSize); }

void PresentFrame() { CopyBlock(GraphicsMemory, 0, WorkBuffer, 0, ScreenSize); }
