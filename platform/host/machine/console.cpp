/*
 * Turns output bytes into cells, cursor moves and scrolling on the Vga it is given. The cursor
 * lives in the Vga; the console itself keeps only the window corners and the attributes. Write
 * acts on each byte and leaves line ends to LineFeed, which calls ScrollUp at the window's bottom
 * row. StartUp has to run before SetTextMode if the screen is to be cleared in the attribute found
 * on it and not in the default 0x07.
 */
#include "platform/host/machine/console.h"

namespace vpc {

void Console::StartUp() {
    if (!IsTextMode(vga_.Mode())) {
        vga_.SetMode(ModeText80);
    }
    // A cell is two bytes, character then attribute: row 2, column 5 of 80 columns gives (2 * 80 +
    // 5) * 2 = 330, with the attribute at 331.
    const std::uint32_t cell = (static_cast<std::uint32_t>(vga_.CursorRow()) * vga_.Columns() +
                                vga_.CursorColumn()) * 2;
    startUpAttribute_ = vga_.Text()[cell + 1] & 0x7F;
    attribute_ = startUpAttribute_;
    WholeScreenWindow();
}

void Console::WholeScreenWindow() {
    left_ = 0;
    top_ = 0;
    right_ = static_cast<std::uint8_t>(vga_.Columns() - 1);
    bottom_ = static_cast<std::uint8_t>(vga_.Rows() - 1);
}

void Console::SetTextMode(std::uint16_t mode) {
    // The low byte is the mode and bit 8 the second argument: 259 is 0x103, so mode 3 with true.
    vga_.SetMode(static_cast<std::uint8_t>(mode & 0xFF), (mode & 0x100) != 0);
    attribute_ = startUpAttribute_;
    WholeScreenWindow();
    // Cleared in the start-up attribute, as the library clears after the set.
    for (std::uint8_t row = 0; row < vga_.Rows(); ++row) {
        for (std::uint8_t column = 0; column < vga_.Columns(); ++column) {
            vga_.PutCell(column, row, ' ', attribute_);
        }
    }
}

bool Console::MoveCursor(std::uint8_t column, std::uint8_t row) {
    // The subtractions are done in int, so nothing wraps; in a window from 0 to 79, column 80
    // passes and 81 fails.
    if (column < 1 || row < 1 || column - 1 > right_ - left_ || row - 1 > bottom_ - top_) {
        return false;
    }
    vga_.SetCursor(static_cast<std::uint8_t>(left_ + column - 1),
                   static_cast<std::uint8_t>(top_ + row - 1));
    return true;
}

void Console::SetTextColor(std::uint8_t color) {
    // The background bits 4-6 stay, and a colour of 16 or more sets blink: 20 over 0x17 gives 0x10
    // | 0x04 | 0x80 = 0x94.
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (color & 0x0F) |
                                           (color >= 16 ? 0x80 : 0));
}

void Console::ScrollUp() {
    // Runs from the top down, so each row is read before it is overwritten. A window of one row
    // copies nothing and is just blanked.
    for (int row = top_; row < bottom_; ++row) {
        for (int column = left_; column <= right_; ++column) {
            const std::uint32_t to = (static_cast<std::uint32_t>(row) * vga_.Columns() + column) * 2;
            const std::uint32_t from = to + vga_.Columns() * 2u;
            vga_.Text()[to] = vga_.Text()[from];
            vga_.Text()[to + 1] = vga_.Text()[from + 1];
        }
    }
    for (int column = left_; column <= right_; ++column) {
        vga_.PutCell(static_cast<std::uint8_t>(column), bottom_, ' ', attribute_);
    }
}

void Console::LineFeed() {
    if (vga_.CursorRow() >= bottom_) {
        ScrollUp();
        vga_.SetCursor(vga_.CursorColumn(), bottom_);
    } else {
        vga_.SetCursor(vga_.CursorColumn(), static_cast<std::uint8_t>(vga_.CursorRow() + 1));
    }
}

void Console::Write(std::uint8_t character) {
    if (!vga_.InTextMode()) {
        // In graphics the output goes through the BIOS teletype.
        vga_.GraphicsTeletype(character, attribute_);
        return;
    }
    switch (character) {
        case 7:
            return;
        case 8:
            if (vga_.CursorColumn() > left_) {
                vga_.SetCursor(static_cast<std::uint8_t>(vga_.CursorColumn() - 1), vga_.CursorRow());
            }
            return;
        case 10:
            LineFeed();
            return;
        case 13:
            vga_.SetCursor(left_, vga_.CursorRow());
            return;
        default:
            break;
    }
    vga_.PutCell(vga_.CursorColumn(), vga_.CursorRow(), character, attribute_);
    // The wrap comes right after the last column is filled, so a character in the bottom right
    // cell scrolls the window at once.
    if (vga_.CursorColumn() >= right_) {
        vga_.SetCursor(left_, vga_.CursorRow());
        LineFeed();
    } else {
        vga_.SetCursor(static_cast<std::uint8_t>(vga_.CursorColumn() + 1), vga_.CursorRow());
    }
}

void Console::EndLine() {
    Write('\r');
    Write('\n');
}

}  // namespace vpc
