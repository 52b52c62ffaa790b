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

    friend bool operator==(FarBuffer a, FarBuffer b) { return a.segment == b.segment; }
};
