// The PC in memory: the buffers, graphics memory, the colour table, the
// orbit tables' arithmetic, a keyboard that presses Esc in the frame to be
// kept, and one file.  The console and the mode set show nothing.
#include "memory_pc/memory_pc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/loaders.h"
#include "assets/trailer.h"
#include "platform/platform.h"

namespace {

std::uint8_t graphics[65536];
std::uint8_t blocks[3][65536];
int blocksTaken = 0;
std::uint8_t dac[256 * 3];
unsigned dacWrite = 0;
unsigned dacRead = 0;
int frame = 0;
int wanted = 0;
std::uint8_t* kept = nullptr;
std::span<const std::uint8_t> file;
std::uint32_t position = 0;

}  // namespace

const FarBuffer GraphicsMemory{graphics};

FarBuffer AllocateBlock(std::uint16_t) { return FarBuffer{blocks[blocksTaken++ % 3]}; }
void ReleaseBlock(FarBuffer, std::uint16_t) {}

void CopyBlock(FarBuffer target, std::uint16_t targetOffset, FarBuffer source, std::uint16_t sourceOffset,
               std::uint16_t count) {
    std::memmove(target.bytes + targetOffset, source.bytes + sourceOffset, count);
}
void FillBlock(FarBuffer target, std::uint16_t offset, std::uint16_t count, std::uint8_t value) {
    std::memset(target.bytes + offset, value, count);
}

void SetDacWriteIndex(std::uint8_t index) { dacWrite = index * 3u; }
void SetDacReadIndex(std::uint8_t index) { dacRead = index * 3u; }
void WriteDacData(std::uint8_t value) { dac[dacWrite++ % sizeof dac] = value; }
std::uint8_t ReadDacData() { return dac[dacRead++ % sizeof dac]; }

// Polled once a frame, after it was presented.
std::uint8_t ReadScanCode() {
    if (++frame != wanted) return 0;
    std::memcpy(kept, graphics, 64000);
    return 0x01;  // Esc: the loop fades out and returns
}

// The tables round 70 sin and 50 cos to whole pixels, and no entry comes
// near a half, so any C library gives the same tables.
double Sine(double radians) { return std::sin(radians); }
double Cosine(double radians) { return std::cos(radians); }
std::int32_t Round(double value) { return static_cast<std::int32_t>(std::lround(value)); }

void SetVideoMode(std::uint8_t) {}
void WriteChar(char) {}

FileHandle OpenFile(const char*) {
    position = 0;
    return FileHandle{5};
}
void CloseFile(FileHandle) {}
std::uint32_t FileLength(FileHandle) { return static_cast<std::uint32_t>(file.size()); }
void SeekFile(FileHandle, std::uint32_t at) { position = at; }
std::uint8_t ReadByte(FileHandle) {
    if (position >= file.size()) Terminate(100);
    return file[position++];
}

// Only a file shorter than what the loader reads ends a run, and
// loadPicture is given none.
void Terminate(std::uint8_t) { std::abort(); }

namespace zelmot::memory_pc {

void LoadPicture(std::span<const std::uint8_t> bytes, std::uint8_t* picture) {
    if (bytes.size() < PictureFromEnd) std::abort();
    file = bytes;
    LoadPicture("zelmot.exe", FarBuffer{picture});
    file = {};
}

const std::uint8_t* ColourTable() { return dac; }

void KeepFrame(int n, std::uint8_t* screen) {
    frame = 0;
    wanted = n;
    kept = screen;
    blocksTaken = 0;
}

}  // namespace zelmot::memory_pc
