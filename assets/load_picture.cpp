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

    std::uint32_t pixel = 0;  // not bounded by the buffer: 13117 * 256 pixels fit
    for (std::uint16_t pair = 0; pair < PicturePairCount; ++pair) {
        const std::uint8_t count = ReadByte(file);
        const std::uint8_t value = ReadByte(file);
        for (std::uint16_t n = 0; n <= count; ++n) {
            if (pixel < PictureSize) {
                target.Poke(static_cast<std::uint16_t>(pixel), value);
            }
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
