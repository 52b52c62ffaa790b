// The host's buffers: plain pointers into the virtual PC's memory.
#pragma once

#include <cstdint>

struct FarBuffer {
    std::uint8_t* bytes = nullptr;

    // Offsets are 0-65535; taking them as int lets the callers' index
    // arithmetic stay affine.
    std::uint8_t Peek(int offset) const { return bytes[offset]; }
    void Poke(int offset, std::uint8_t value) const { bytes[offset] = value; }
    // The 16 bytes from offset + column, at any alignment.  The two parts
    // are added to the address one by one, so that the blocks of one row
    // share its start and differ only in a constant displacement.
    void Peek16(int offset, int column, Bytes16& value) const {
        __builtin_memcpy(&value, bytes + offset + column, sizeof value);
    }
    // Each byte is written once: 16 at a time, then 8, 4, 2 and 1.
    void CopyFrom(int offset, FarBuffer source, int at, int count) const {
        std::uint8_t* to = bytes + offset;
        const std::uint8_t* from = source.bytes + at;
        for (; count >= 16; count -= 16, to += 16, from += 16) __builtin_memcpy(to, from, 16);
        if (count & 8) {
            __builtin_memcpy(to, from, 8);
            to += 8;
            from += 8;
        }
        if (count & 4) {
            __builtin_memcpy(to, from, 4);
            to += 4;
            from += 4;
        }
        if (count & 2) {
            __builtin_memcpy(to, from, 2);
            to += 2;
            from += 2;
        }
        if (count & 1) *to = *from;
    }

    friend bool operator==(FarBuffer a, FarBuffer b) { return a.bytes == b.bytes; }
};

inline std::uint16_t LanesEqual(const Bytes16& value, std::uint8_t byte) {
#if defined(__SSE2__)
    typedef char Chars16 __attribute__((vector_size(16)));
    return static_cast<std::uint16_t>(__builtin_ia32_pmovmskb128((Chars16)(value == byte)));
#else
    std::uint16_t lanes = 0;
    for (int i = 0; i < 16; ++i) lanes = static_cast<std::uint16_t>(lanes | (value[i] == byte) << i);
    return lanes;
#endif
}
