// In real mode a buffer is a segment: graphics memory at A000h, text memory
// at B800h, a heap block at whatever DOS hands out.  The bytes are reached
// with FS (reads) and GS (writes) segment overrides, so DS, ES and SS stay
// the program's own segment throughout.
#pragma once

#include <cstdint>

struct FarBuffer {
    std::uint16_t segment = 0;

    std::uint8_t Peek(std::uint16_t offset) const {
        std::uint8_t value;
        __asm__ volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                         : "=q"(value)
                         : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
                         : "memory");
        return value;
    }

    void Poke(std::uint16_t offset, std::uint8_t value) const {
        __asm__ volatile("movw %w0, %%gs\n\tmovb %b2, %%gs:(%k1)"
                         :
                         : "r"(segment), "r"(static_cast<std::uint32_t>(offset)), "q"(value)
                         : "memory");
    }

    // The 16 bytes from offset + column, as four double words after one
    // segment load (inlined: called, each costs more than its moves); they
    // must lie within the segment.  By reference: a 386 has no register
    // for a vector.
    __attribute__((always_inline)) void Peek16(std::uint16_t offset, std::uint16_t column, Bytes16& value) const {
        const std::uint32_t at = static_cast<std::uint16_t>(offset + column);
        std::uint32_t word;
        __asm__ volatile(
            "movw %w1, %%fs\n\t"
            "movl %%fs:0(%k2), %0\n\tmovl %0, 0(%k3)\n\t"
            "movl %%fs:4(%k2), %0\n\tmovl %0, 4(%k3)\n\t"
            "movl %%fs:8(%k2), %0\n\tmovl %0, 8(%k3)\n\t"
            "movl %%fs:12(%k2), %0\n\tmovl %0, 12(%k3)"
            : "=&r"(word)
            : "r"(segment), "r"(at), "r"(&value)
            : "memory");
    }

    // The same 16 bytes written.
    __attribute__((always_inline)) void Poke16(std::uint16_t offset, std::uint16_t column, const Bytes16& value) const {
        const std::uint32_t at = static_cast<std::uint16_t>(offset + column);
        std::uint32_t word;
        __asm__ volatile(
            "movw %w1, %%gs\n\t"
            "movl 0(%k3), %0\n\tmovl %0, %%gs:0(%k2)\n\t"
            "movl 4(%k3), %0\n\tmovl %0, %%gs:4(%k2)\n\t"
            "movl 8(%k3), %0\n\tmovl %0, %%gs:8(%k2)\n\t"
            "movl 12(%k3), %0\n\tmovl %0, %%gs:12(%k2)"
            : "=&r"(word)
            : "r"(segment), "r"(at), "r"(&value)
            : "memory");
    }

    friend bool operator==(FarBuffer a, FarBuffer b) { return a.segment == b.segment; }
};

// FFh in each lane of value that holds byte, 00h elsewhere, a double word
// at a time: with the bytes that equal byte turned into FFh, a byte is FFh
// when its low seven bits carry into its top bit and that bit is set.
__attribute__((always_inline)) inline void LanesEqual(const Bytes16& value, std::uint8_t byte, Bytes16& lanes) {
    const std::uint32_t spread = static_cast<std::uint8_t>(~byte) * 0x01010101u;
#pragma GCC unroll 4
    for (std::uint16_t i = 0; i < 16; i += 4) {
        std::uint32_t x;
        __builtin_memcpy(&x, reinterpret_cast<const std::uint8_t*>(&value) + i, sizeof x);
        x ^= spread;
        const std::uint32_t top = ((x & 0x7F7F7F7Fu) + 0x01010101u) & x & 0x80808080u;
        // 100h - 1 in each lane with its top bit set.
        const std::uint32_t whole = (top << 1) - (top >> 7);
        __builtin_memcpy(reinterpret_cast<std::uint8_t*>(&lanes) + i, &whole, sizeof whole);
    }
}
