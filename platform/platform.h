// The services the intro uses: the PC's display adapter, video BIOS and
// keyboard controller, and the run-time library.  Each platform layer
// (the virtual PC on a modern host, a real-mode DOS build) implements
// exactly these; nothing else of the host is visible to the intro.
#pragma once

#include <cstdint>

#include "far_buffer.h"

// ---- Display adapter, video BIOS, keyboard controller -------------------

// Segment A000h: mode 13h shows its first 64000 bytes, 320 x 200.
extern const FarBuffer GraphicsMemory;
// Segment B800h: colour text cells, character then attribute.
extern const FarBuffer TextMemory;

// INT 10h, AH = 00h.
void SetVideoMode(std::uint8_t mode);

// The colour table's ports: 3C8h (write index), 3C7h (read index), 3C9h
// (data, three accesses per entry: red, green, blue).
void SetDacWriteIndex(std::uint8_t index);
void SetDacReadIndex(std::uint8_t index);
void WriteDacData(std::uint8_t value);
std::uint8_t ReadDacData();

struct DacColor {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

inline void WriteDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    SetDacWriteIndex(index);
    WriteDacData(red);
    WriteDacData(green);
    WriteDacData(blue);
}

inline DacColor ReadDacEntry(std::uint8_t index) {
    SetDacReadIndex(index);
    DacColor color;
    color.red = ReadDacData();
    color.green = ReadDacData();
    color.blue = ReadDacData();
    return color;
}

// Port 60h: the latest keyboard event, make or break code.  Never waits
// and never takes a key out of the BIOS keyboard buffer.
std::uint8_t ReadScanCode();

// ---- Console ------------------------------------------------------------

// 3: 80 x 25 colour text; 259 (3 + 256): the same with the 8 x 8 font,
// 80 x 50.  Clears the screen, homes the cursor, resets window and colour.
void SetTextMode(std::uint16_t mode);
// 1-based within the window; ignored outside it.
void MoveCursor(std::uint8_t column, std::uint8_t row);
// Foreground only; 16 and up also sets blink.
void SetTextColor(std::uint8_t color);
// Code page 437 bytes, NUL-terminated.
void WriteText(const char* text);
void WriteChar(char character);
void EndLine();

void WaitMilliseconds(std::uint16_t milliseconds);

// ---- Files (record size 1; failures end the program) --------------------

struct FileHandle {
    std::uint16_t handle;
};

FileHandle OpenFile(const char* name);
void CloseFile(FileHandle file);
std::uint32_t FileLength(FileHandle file);
void SeekFile(FileHandle file, std::uint32_t position);
std::uint8_t ReadByte(FileHandle file);

// ---- Heap (failures end the program) ------------------------------------

FarBuffer AllocateBlock(std::uint16_t size);
void ReleaseBlock(FarBuffer block, std::uint16_t size);

// ---- Block copy and fill, up to 65535 bytes -----------------------------

void CopyBlock(FarBuffer target, std::uint16_t targetOffset, FarBuffer source, std::uint16_t sourceOffset,
               std::uint16_t count);
void FillBlock(FarBuffer target, std::uint16_t offset, std::uint16_t count, std::uint8_t value);

// ---- Real arithmetic ----------------------------------------------------

double Sine(double radians);
double Cosine(double radians);
// To the nearest integer, halves away from zero.
std::int32_t Round(double value);

// ---- Termination --------------------------------------------------------

[[noreturn]] void Terminate(std::uint8_t code);
