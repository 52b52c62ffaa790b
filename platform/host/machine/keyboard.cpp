#include "platform/host/machine/keyboard.h"

namespace vpc {

void Keyboard::Deliver(std::uint8_t scanCode) {
    latch_ = scanCode;
    if ((scanCode & 0x80) == 0 && buffer_.size() < BufferSize) {
        buffer_.push_back(scanCode);
    }
}

namespace {
// E0h (an extended key's prefix) has the high bit set like a break code.
bool IsMake(std::uint8_t scanCode) { return (scanCode & 0x80) == 0; }
}  // namespace

void Keyboard::FromHost(std::uint8_t scanCode) {
    if (held_) {
        if (waiting_.size() < MaxWaiting) waiting_.push_back(scanCode);
        return;
    }
    Deliver(scanCode);
    held_ = IsMake(scanCode);
}

std::uint8_t Keyboard::Read() {
    const std::uint8_t value = latch_;
    if (!held_) return value;
    held_ = false;
    std::size_t taken = 0;
    while (taken < waiting_.size() && !held_) {
        const std::uint8_t next = waiting_[taken++];
        Deliver(next);
        held_ = IsMake(next);
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(taken));
    return value;
}

}  // namespace vpc
