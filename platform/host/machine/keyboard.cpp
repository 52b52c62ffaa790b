#include "platform/host/machine/keyboard.h"

#include <algorithm>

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

KeyScript::KeyScript(const std::vector<KeyEvent>& events) {
    for (const KeyEvent& e : events) {
        switch (e.when) {
            case KeyEvent::When::Start: start_.push_back(e); break;
            case KeyEvent::When::Poll: polled_.push_back(e); break;
            case KeyEvent::When::Milliseconds: timed_.push_back(e); break;
        }
    }
    // Same moment: in the order written.
    auto byTime = [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; };
    std::stable_sort(polled_.begin(), polled_.end(), byTime);
    std::stable_sort(timed_.begin(), timed_.end(), byTime);
}

}  // namespace vpc
