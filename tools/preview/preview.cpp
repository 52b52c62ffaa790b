#include "preview/preview.h"

#include <cstring>

#include "assets/trailer.h"
#include "intro/globals.h"
#include "memory_pc/memory_pc.h"
#include "scene/scene.h"

namespace zelmot::preview {

void DrawFrame(const std::uint8_t* picture, const std::uint8_t* sprite, int frame, std::uint8_t* screen) {
    memory_pc::KeepFrame(frame, screen);
    AllocateBuffers();
    std::memcpy(BackgroundBuffer.bytes, picture, PictureSize);
    // The sprite's rows lie 320 bytes apart in its buffer, as the loader
    // leaves them.
    for (std::uint16_t row = 0; row < SpriteHeight; ++row) {
        std::memcpy(SpriteBuffer.bytes + row * ScreenWidth, sprite + row * SpriteWidth, SpriteWidth);
    }
    BuildOrbitTables();
    OrbitAngle = 0;  // as at start-up, which the loop relies on
    RunFrameLoop();
    ReleaseBuffers();
}

}  // namespace zelmot::preview
