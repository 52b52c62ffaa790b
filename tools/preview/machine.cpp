// Just enough of the PC for the intro's frame loop to draw into memory:
// the buffers, graphics memory, the colour table, the orbit tables'
// arithmetic, and a keyboard that presses Esc in the frame to be kept.
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "preview/preview.h"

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

namespace zelmot::preview {

void keepFrame(int n, std::uint8_t* screen) {
  frame = 0;
  wanted = n;
  kept = screen;
  blocksTaken = 0;
}

}  // namespace zelmot::preview
