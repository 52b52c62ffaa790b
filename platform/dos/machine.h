// What the parts of the DOS layer share among themselves.
#pragma once

#include <cstdint>

extern "C" {
// Set by the INT 1Bh handler in start.S (and by a scripted Ctrl-Break).
extern volatile std::uint8_t BreakFlag;
// The program segment prefix, kept by start.S.
extern std::uint16_t PspSegment;
}

namespace dos {

// ---- runtime.cpp: ways out ----------------------------------------------
[[noreturn]] void Exit(std::uint8_t code);
// returnAddress: the offset the failing operation returns to.
[[noreturn]] void RunError(std::uint16_t number, std::uint32_t returnAddress);
// Writes a line to standard error through DOS (settings errors only).
void ErrorLine(const char* text);

// ---- console.cpp ---------------------------------------------------------
void ConsoleStartUp();
void ConsoleSetTextMode(std::uint16_t mode);
void ConsoleMoveCursor(std::uint8_t column, std::uint8_t row);
void ConsoleSetTextColor(std::uint8_t color);
// Raw output, no Ctrl-Break check.
void ConsoleWrite(const char* bytes, std::uint16_t length);
void ConsoleEndLine();

// ---- script.cpp: ZELMOT_KEYS and ZELMOT_SNAPSHOT_* from the environment --
// False (after a message on standard error) when a setting is malformed.
bool ReadSettings();
void DeliverStartKeys();
bool KeysScripted();
// One poll of the keyboard: scripted events and frame snapshots first.
std::uint8_t PollKeyboard();
void TimedKeysDue();
void BeforeModeChange();
void SnapshotAtExit();

// Milliseconds since start-up by the BIOS tick count.
std::uint32_t Milliseconds();

}  // namespace dos
