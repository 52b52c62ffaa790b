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

    // The 16 bytes from offset + column, as four double words; they must
    // lie within the segment.  By reference: a 386 has no register for a
    // vector.
    void Peek16(std::uint16_t offset, std::uint16_t column, Bytes16& value) const {
        const std::uint16_t at = static_cast<std::uint16_t>(offset + column);
        std::uint32_t words[4];
        for (std::uint16_t i = 0; i < 4; ++i) {
            __asm__ volatile("movw %w1, %%fs\n\tmovl %%fs:(%k2), %0"
                             : "=r"(words[i])
                             : "r"(segment), "r"(static_cast<std::uint32_t>(at + 4 * i))
                             : "memory");
        }
        __builtin_memcpy(&value, words, sizeof value);
    }

    // A string move between the two segments, one byte at a time.
    void CopyFrom(std::uint16_t offset, FarBuffer source, std::uint16_t at, std::uint16_t count) const {
        std::uint16_t to = offset;
        std::uint16_t n = count;
        __asm__ volatile(
            "pushl %%ds\n\tpushl %%es\n\t"
            "movw %w3, %%ds\n\tmovw %w4, %%es\n\t"
            "rep movsb\n\t"
            "popl %%es\n\tpopl %%ds"
            : "+D"(to), "+S"(at), "+c"(n)
            : "r"(source.segment), "r"(segment)
            : "memory");
    }

    friend bool operator==(FarBuffer a, FarBuffer b) { return a.segment == b.segment; }
};

// A double word at a time: its bytes that equal byte become zero, and each
// zero byte's bit is gathered into the lanes.
inline std::uint16_t LanesEqual(const Bytes16& value, std::uint8_t byte) {
    std::uint32_t words[4];
    __builtin_memcpy(words, &value, sizeof words);
    const std::uint32_t spread = byte * 0x01010101u;
    std::uint16_t lanes = 0;
    for (std::uint16_t i = 0; i < 4; ++i) {
        const std::uint32_t x = words[i] ^ spread;
        // The top bit of each byte of x that is not zero.
        const std::uint32_t nonzero = (((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x) & 0x80808080u;
        const std::uint32_t zero = (nonzero ^ 0x80808080u) >> 7;
        // Byte k's bit to bit 24 + k, the four of them in the top byte.
        lanes = static_cast<std::uint16_t>(lanes | (zero * 0x01020408u >> 24) << (4 * i));
    }
    return lanes;
}
