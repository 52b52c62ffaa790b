/*
 * Copies the sprite's uncompressed bytes, row by row, from the start of the asset trailer into
 * SpriteBuffer, whose rows lie ScreenWidth bytes apart.
 */
#include "assets/loaders.h"

#include "assets/trailer.h"
#include "intro/globals.h"

void LoadSprite() {
    const FileHandle file = OpenFile(AssetFile);
    SeekFile(file, FileLength(file) - SpriteFromEnd);
    for (std::uint16_t row = 0; row < SpriteHeight; ++row) {
        for (std::uint16_t column = 0; column < SpriteWidth; ++column) {
            SpriteBuffer.Poke(static_cast<std::uint16_t>(row * ScreenWidth + column), ReadByte(file));
        }
    }
    CloseFile(file);
}
