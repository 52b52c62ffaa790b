// The keyboard controller's port-60h latch and the BIOS keyboard buffer
// behind it.
#pragma once

#include <cstdint>
#include <vector>

namespace vpc {

class Keyboard {
public:
    // A key event: make or break code.  It stays in the latch until the
    // next one; make codes also queue in the BIOS buffer (never read here).
    void Deliver(std::uint8_t scanCode);
    std::uint8_t Latch() const { return latch_; }
    std::size_t Buffered() const { return buffer_.size(); }
    void EmptyBuffer() { buffer_.clear(); }

private:
    static constexpr std::size_t BufferSize = 15;  // the BIOS ring keeps 15 keys
    std::uint8_t latch_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace vpc
