/*
 * Latches every code, but queues only those with bit 7 clear, dropping them when full.
 */
#include "platform/host/machine/keyboard.h"

namespace vpc {

void Keyboard::Deliver(std::uint8_t scanCode) {
    latch_ = scanCode;
    if ((scanCode & 0x80) == 0 && buffer_.size() < BufferSize) {
        buffer_.push_back(scanCode);
    }
}

}  // namespace vpc
