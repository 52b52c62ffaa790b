#include "assets/loaders.h"

#include "assets/trailer.h"

namespace {
constexpr std::uint16_t DotInterval = 1000;
constexpr std::uint8_t GraphicsMode = 0x13;
}  // namespace

void LoadPicture(const char* fileName, FarBuffer target) {
    const FileHandle file = OpenFile(fileName);

    // A file shorter than the trailer wraps to a position far past its end,
    // so the first read fails cleanly instead of reading something else.
    SeekFile(file, FileLength(file) - PictureFromEnd);

    // Pixels past the picture are dropped, so counting stops at its end; every
    // pair is still read.
    std::uint16_t pixel = 0;
    for (std::uint16_t pair = 0; pair < PicturePairCount; ++pair) {
        const std::uint8_t count = ReadByte(file);
        const std::uint8_t value = ReadByte(file);
        for (std::uint16_t n = 0; n <= count && pixel < PictureSize; ++n) {
            target.Poke(pixel, value);
            ++pixel;
        }
        if (pair % DotInterval == 0) {
            WriteChar('.');
        }
    }

    SeekFile(file, FileLength(file) - PaletteFromEnd);
    SetVideoMode(GraphicsMode);
    for (std::uint16_t entry = 0; entry < 256; ++entry) {
        // Each component goes to the adapter straight from the file.
        SetDacWriteIndex(static_cast<std::uint8_t>(entry));
        WriteDacData(ReadByte(file));
        WriteDacData(ReadByte(file));
        WriteDacData(ReadByte(file));
    }
    CloseFile(file);
}
