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
#if defined(__SSE2__)
        // Held in a register: GCC would rather load the bytes again than
        // copy them when an operation overwrites its operand.
        __asm__("" : "+x"(value));
#endif
    }
    void Poke16(int offset, int column, const Bytes16& value) const {
        __builtin_memcpy(bytes + offset + column, &value, sizeof value);
    }

    friend bool operator==(FarBuffer a, FarBuffer b) { return a.bytes == b.bytes; }
};

inline void LanesEqual(const Bytes16& value, std::uint8_t byte, Bytes16& lanes) { lanes = (Bytes16)(value == byte); }
