// The run-time library's console: a window on the text screen, a colour
// attribute, and output at the BIOS cursor with wrap and scroll.
#pragma once

#include <cstdint>

#include "platform/host/machine/vga.h"

namespace vpc {

class Console {
public:
    explicit Console(Vga& vga) : vga_(vga) {}

    // A display found outside the text modes gets mode 3; the attribute
    // under the cursor, less blink, becomes the start-up attribute.
    void StartUp();

    // 3 or 259 (mode 3 with the 8x8 font, 50 rows).
    void SetTextMode(std::uint16_t mode);
    // 1-based within the window; false (and no move) outside it.
    bool MoveCursor(std::uint8_t column, std::uint8_t row);
    void SetTextColor(std::uint8_t color);
    // One byte of output; CR, LF, BS and BEL act as controls.
    void Write(std::uint8_t character);
    void EndLine();

    std::uint8_t Attribute() const { return attribute_; }
    std::uint8_t StartUpAttribute() const { return startUpAttribute_; }
    // The window's last row, 0-based.
    std::uint8_t Bottom() const { return bottom_; }

private:
    void WholeScreenWindow();
    void LineFeed();
    void ScrollUp();

    Vga& vga_;
    std::uint8_t attribute_ = 0x07;
    std::uint8_t startUpAttribute_ = 0x07;
    std::uint8_t left_ = 0, top_ = 0, right_ = 79, bottom_ = 24;
};

}  // namespace vpc
