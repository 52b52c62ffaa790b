// Whether the picture a display shows may have changed, told cheaply.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host/machine/screen.h"

namespace vpc {

// Tells cheaply whether anything the monitor shows may have changed since
// the last call: the mode, the memory on screen, the colour table, the
// cursor and its phase.
class ScreenWatch {
public:
    // True on the first call and whenever the picture may differ.
    bool Changed(const Screen& screen);
    void Invalidate() { valid_ = false; }

private:
    bool valid_ = false;
    std::uint8_t mode_ = 0, rows_ = 0, column_ = 0, row_ = 0;
    bool cursor_ = false;
    std::array<Rgb6, 256> dac_{};
    std::uint8_t memory_[64000] = {};
};

}  // namespace vpc
