// Software interrupts and ports.  The code runs in real mode as 32-bit
// operand code (g++ -m16), so every call and return moves 4 bytes and the
// BIOS and DOS only ever see the low halves of the registers.
#pragma once

#include <cstdint>

namespace dos {

struct Registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
};

// INT 21h with DS and ES the program's own segment; true when DOS set the
// carry flag (AX then holds the error code).
inline bool Int21(Registers& r) {
    bool carry;
    __asm__ volatile("int $0x21"
                     : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry)
                     :
                     : "esi", "edi", "memory");
    return carry;
}

// INT 21h with DS = segment for the call (for DS:DX buffers elsewhere).
inline bool Int21WithDs(Registers& r, std::uint16_t segment) {
    bool carry;
    __asm__ volatile("pushl %%ds\n\tmovw %w5, %%ds\n\tint $0x21\n\tpopl %%ds"
                     : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry), "+S"(segment)
                     :
                     : "edi", "memory");
    return carry;
}

// INT 21h with ES = segment for the call (AH = 49h frees ES).
inline bool Int21WithEs(Registers& r, std::uint16_t segment) {
    bool carry;
    __asm__ volatile("pushl %%es\n\tmovw %w5, %%es\n\tint $0x21\n\tpopl %%es"
                     : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry), "+S"(segment)
                     :
                     : "edi", "memory");
    return carry;
}

// Video BIOS.  Some BIOSes lose BP in the scroll of the teletype.
inline void Int10(Registers& r) {
    __asm__ volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                     : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                     :
                     : "esi", "edi", "cc", "memory");
}

// INT 15h, AH = 86h: wait CX:DX microseconds; false when the BIOS lacks it.
inline bool BiosWait(std::uint32_t microseconds) {
    bool carry;
    std::uint16_t ax = 0x8600;
    __asm__ volatile("int $0x15"
                     : "+a"(ax), "=@ccc"(carry)
                     : "c"(static_cast<std::uint16_t>(microseconds >> 16)),
                       "d"(static_cast<std::uint16_t>(microseconds))
                     : "ebx", "esi", "edi", "memory");
    return !carry;
}

// INT 16h: one key out of the BIOS buffer if there is one.
inline bool TakeBiosKey() {
    bool empty;
    std::uint16_t ax = 0x0100;
    __asm__ volatile("int $0x16" : "+a"(ax), "=@ccz"(empty) : : "ebx", "ecx", "edx", "memory");
    if (empty) return false;
    ax = 0x0000;
    __asm__ volatile("int $0x16" : "+a"(ax) : : "ebx", "ecx", "edx", "cc", "memory");
    return true;
}

inline std::uint8_t In(std::uint16_t port) {
    std::uint8_t value;
    __asm__ volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void Out(std::uint16_t port, std::uint8_t value) {
    __asm__ volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

inline std::uint16_t CodeSegment() {
    std::uint16_t cs;
    __asm__("movw %%cs, %0" : "=r"(cs));
    return cs;
}

}  // namespace dos
