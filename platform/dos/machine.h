// What the parts of the DOS layer share among themselves.
#pragma once

#include <cstdint>

extern "C" {
// Set by the INT 1Bh handler in start.S (and by a test image's scripted
// Ctrl-Break).
extern volatile std::uint8_t BreakFlag;
// The program segment prefix, kept by start.S.
extern std::uint16_t PspSegment;
}

namespace dos {

// ---- runtime.cpp: ways out ----------------------------------------------
// The end of a run (what watches it is told first).
[[noreturn]] void Exit(std::uint8_t code);
// Straight back to DOS, the interrupt vectors restored.
[[noreturn]] void Quit(std::uint8_t code);
// returnAddress: the offset the failing operation returns to.
[[noreturn]] void RunError(std::uint16_t number, std::uint32_t returnAddress);
// Writes a line to standard error through DOS.
void ErrorLine(const char* text);

// ---- coprocessor.cpp ---------------------------------------------------------
// FNINIT, then FNSTSW into status and FNSTCW into control.  Without a
// coprocessor they store nothing.
void StoreCoprocessorState(std::uint16_t& status, std::uint16_t& control);

// ---- console.cpp ---------------------------------------------------------
void ConsoleStartUp();
void ConsoleSetTextMode(std::uint16_t mode);
void ConsoleMoveCursor(std::uint8_t column, std::uint8_t row);
void ConsoleSetTextColor(std::uint8_t color);
// Raw output, no Ctrl-Break check.
void ConsoleWrite(const char* bytes, std::uint16_t length);
void ConsoleEndLine();

// ---- services.cpp: the BIOS tick clock ------------------------------------
void StartClock();
// Milliseconds since StartClock, by the BIOS tick count.
std::uint32_t Milliseconds();

// ---- what a test image attaches -------------------------------------------
// The program a user gets attaches nothing and runs the intro alone.  The
// test image (tests/dos/image/) scripts keys and takes snapshots through
// these, set before the program starts; each may be null.
struct Watch {
    void (*started)();                     // the console and the Ctrl-Break watch are up
    bool (*poll)(std::uint8_t& scanCode);  // a poll of port 60h: true to give scanCode instead
    void (*beforeOutput)();                // before each piece of console output
    void (*beforeModeChange)();            // before each mode set
    void (*exiting)();                     // once, on the way out of a run
};
extern Watch watch;

}  // namespace dos
