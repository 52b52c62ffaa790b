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

    void Poke16(std::uint16_t offset, std::uint16_t column, const Bytes16& value) const {
        const std::uint16_t at = static_cast<std::uint16_t>(offset + column);
        std::uint32_t words[4];
        __builtin_memcpy(words, &value, sizeof words);
        for (std::uint16_t i = 0; i < 4; ++i) {
            __asm__ volatile("movw %w0, %%gs\n\tmovl %2, %%gs:(%k1)"
                             :
                             : "r"(segment), "r"(static_cast<std::uint32_t>(at + 4 * i)), "r"(words[i])
                             : "memory");
        }
    }

    friend bool operator==(FarBuffer a, FarBuffer b) { return a.segment == b.segment; }
};
