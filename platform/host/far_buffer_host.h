#pragma once

#include <cstdint>

struct FarBuffer {
    std::uint8_t* bytes = nullptr;

    // Offsets are 0-65535; taking them as int lets the callers' index
    // arithmetic stay affine, so their loops vectorise.
    std::uint8_t Peek(int offset) const { return bytes[offset]; }
    void Poke(int offset, std::uint8_t value) const { bytes[offset] = value; }
    // The 16 bytes from offset + column, at any alignment.  The two parts
    // are added to the address one by one, so that the blocks of one row
    // share its start and differ only in a constant displacement.
    void Peek16(int offset, int column, Bytes16& value) const {
        __builtin_memcpy(&value, bytes + offset + column, sizeof value);
    }
    void Poke16(int offset, int column, const Bytes16& value) const {
        __builtin_memcpy(bytes + offset + column, &value, sizeof value);
    }

    friend bool operator==(FarBuffer a, FarBuffer b) { return a.bytes == b.bytes; }
};
