// Start-up after start.S (the coprocessor check first), the ways out, the
// Ctrl-Break watch and the few C library routines the compiler may call on
// its own.
#include <cstdint>

#include "intro/intro.h"
#include "platform/dos/bios.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

extern "C" {
volatile std::uint8_t BreakFlag;
std::uint16_t PspSegment;
void BreakHandler();   // start.S: sets BreakFlag
void IgnoreHandler();  // start.S: a bare IRET
[[noreturn]] void DosMain();
}

namespace {

constexpr std::uint8_t CtrlBreakVector = 0x1B;
constexpr std::uint8_t CtrlCVector = 0x23;
constexpr std::uint8_t NoCoprocessorExit = 69;
constexpr std::uint16_t EmulateBit = 0x0004;  // of the machine status word

struct Vector {
    std::uint16_t offset;
    std::uint16_t segment;
};
Vector savedBreak;
Vector savedCtrlC;
bool vectorsSet;
bool finishing;

Vector GetVector(std::uint8_t number) {
    std::uint16_t offset;
    std::uint16_t segment;
    __asm__ volatile("pushl %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopl %%es"
                     : "=b"(offset), "=r"(segment)
                     : "a"(static_cast<std::uint16_t>(0x3500 | number))
                     : "cc", "memory");
    return Vector{offset, segment};
}

void SetVector(std::uint8_t number, Vector vector) {
    dos::Registers r;
    r.ax = static_cast<std::uint16_t>(0x2500 | number);
    r.dx = vector.offset;
    dos::Int21WithDs(r, vector.segment);
}

Vector Near(void (*handler)()) {
    return Vector{static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(handler)), dos::CodeSegment()};
}

void RestoreVectors() {
    if (!vectorsSet) return;
    vectorsSet = false;
    SetVector(CtrlBreakVector, savedBreak);
    SetVector(CtrlCVector, savedCtrlC);
}

// The orbit tables are built with the coprocessor (FSIN, FCOS, doubles): a
// 386 or 486SX without one would fault there.  The classic probe: without
// a coprocessor FNINIT does nothing and FNSTSW and FNSTCW store nothing, so
// the patterns put there first stay.  With the emulate bit set they would
// trap instead, so that counts as none.  Leaves the coprocessor initialised.
bool CoprocessorPresent() {
    std::uint16_t machineStatus;
    __asm__ volatile("smsw %0" : "=r"(machineStatus));
    if ((machineStatus & EmulateBit) != 0) return false;
    std::uint16_t status = 0x5A5A;
    std::uint16_t control = 0;
    dos::StoreCoprocessorState(status, control);
    return (status & 0xFF) == 0 && (control & 0x103F) == 0x003F;
}

char* Hex4(char* at, std::uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) {
        *at++ = "0123456789ABCDEF"[(value >> shift) & 0xF];
    }
    return at;
}

}  // namespace

namespace dos {

Watch watch;

void Quit(std::uint8_t code) {
    RestoreVectors();
    Registers r;
    r.ax = static_cast<std::uint16_t>(0x4C00 | code);
    Int21(r);
    __builtin_unreachable();
}

void Exit(std::uint8_t code) {
    if (!finishing) {
        finishing = true;
        if (watch.exiting) watch.exiting();
    }
    Quit(code);
}

void RunError(std::uint16_t number, std::uint32_t returnAddress) {
    // The code location as a map file gives it: segment relative to the
    // start of the image (the tiny model has just one), then the offset.
    char report[32] = "Runtime error 000 at ";
    report[14] = static_cast<char>('0' + number / 100 % 10);
    report[15] = static_cast<char>('0' + number / 10 % 10);
    report[16] = static_cast<char>('0' + number % 10);
    char* at = Hex4(report + 21, 0);
    *at++ = ':';
    at = Hex4(at, static_cast<std::uint16_t>(returnAddress));
    *at++ = '.';
    // Standard output is the console.
    ConsoleWrite(report, static_cast<std::uint16_t>(at - report));
    ConsoleEndLine();
    Exit(static_cast<std::uint8_t>(number));
}

void ErrorLine(const char* text) {
    std::uint16_t length = 0;
    while (text[length] != '\0') ++length;
    Registers r;
    r.ax = 0x4000;
    r.bx = 2;
    r.cx = length;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(text));
    Int21(r);
    r = Registers{};
    r.ax = 0x4000;
    r.bx = 2;
    r.cx = 2;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>("\r\n"));
    Int21(r);
}

}  // namespace dos

extern "C" void DosMain() {
    dos::StartClock();
    if (!CoprocessorPresent()) {
        dos::ErrorLine("zelmot: this program needs a maths coprocessor (a 387, or a 486DX or later)");
        dos::Exit(NoCoprocessorExit);
    }
    dos::ConsoleStartUp();
    savedBreak = GetVector(CtrlBreakVector);
    savedCtrlC = GetVector(CtrlCVector);
    vectorsSet = true;
    SetVector(CtrlBreakVector, Near(BreakHandler));
    SetVector(CtrlCVector, Near(IgnoreHandler));
    if (dos::watch.started) dos::watch.started();
    RunIntro();
}

void Terminate(std::uint8_t code) { dos::Exit(code); }

// ---- what the compiler may call -------------------------------------------

using size_t = __SIZE_TYPE__;

extern "C" {

void* memcpy(void* target, const void* source, size_t count) {
    void* t = target;
    __asm__ volatile("rep movsb" : "+D"(t), "+S"(source), "+c"(count) : : "memory");
    return target;
}

void* memmove(void* target, const void* source, size_t count) {
    auto* t = static_cast<std::uint8_t*>(target);
    const auto* s = static_cast<const std::uint8_t*>(source);
    if (t <= s || t >= s + count) return memcpy(target, source, count);
    t += count - 1;
    s += count - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(t), "+S"(s), "+c"(count) : : "memory");
    return target;
}

void* memset(void* target, int value, size_t count) {
    void* t = target;
    __asm__ volatile("rep stosb" : "+D"(t), "+c"(count) : "a"(value) : "memory");
    return target;
}

int memcmp(const void* a, const void* b, size_t count) {
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

}  // extern "C"
