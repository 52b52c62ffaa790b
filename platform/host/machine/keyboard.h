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
    // A key event from the host's keyboard (the window's, the terminal's):
    // a make code stays in the latch until the port has been read once, the
    // events after it waiting their turn, so that a tap shorter than a frame
    // is still seen.
    void FromHost(std::uint8_t scanCode);
    // The port read: the latch, after which what waited behind it follows.
    std::uint8_t Read();
    std::uint8_t Latch() const { return latch_; }
    // Host events waiting behind a make code not read yet.
    std::size_t Waiting() const { return waiting_.size(); }
    std::size_t Buffered() const { return buffer_.size(); }
    void EmptyBuffer() { buffer_.clear(); }

private:
    static constexpr std::size_t BufferSize = 15;  // the BIOS ring keeps 15 keys
    // More than anyone types between two reads; the rest is dropped.
    static constexpr std::size_t MaxWaiting = 64;
    std::uint8_t latch_ = 0;
    bool held_ = false;  // the latch is a host's make code not read yet
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> waiting_;
};

}  // namespace vpc
