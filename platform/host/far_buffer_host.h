#pragma once

#include <cstdint>

struct FarBuffer {
    std::uint8_t* bytes = nullptr;

    // Offsets are 0-65535; taking them as int lets the callers' index
    // arithmetic stay affine, so their loops vectorise.
    std::uint8_t Peek(int offset) const { return bytes[offset]; }
    void Poke(int offset, std::uint8_t value) const { bytes[offset] = value; }

    friend bool operator==(FarBuffer a, FarBuffer b) { return a.bytes == b.bytes; }
};
