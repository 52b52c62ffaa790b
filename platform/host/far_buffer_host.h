#pragma once

#include <cstdint>

struct FarBuffer {
    std::uint8_t* bytes = nullptr;

    std::uint8_t Peek(std::uint16_t offset) const { return bytes[offset]; }
    void Poke(std::uint16_t offset, std::uint8_t value) const { bytes[offset] = value; }

    friend bool operator==(FarBuffer a, FarBuffer b) { return a.bytes == b.bytes; }
};
