// The run-time library's console, the same for every platform layer: a
// window on the text screen (the whole screen after each mode set), a
// colour attribute, and output at the BIOS cursor with wrap and scroll.
// Freestanding: the DOS build has no C++ library.
//
// Screen is the layer's text screen and video BIOS, a small value:
//   bool InTextMode();  void SetMode(std::uint8_t mode, bool font8x8);
//   std::uint8_t Columns(), Rows();
//   std::uint8_t CursorColumn(), CursorRow();  void SetCursor(column, row);
//   std::uint8_t AttributeAt(column, row);
//   void PutCell(column, row, character, attribute);
//   void CopyCells(column, toRow, fromRow, count);  // within the screen
//   void Teletype(character, attribute);            // output in graphics
#pragma once

#include <cstdint>

namespace pc {

template <typename Screen>
class Console {
public:
    constexpr explicit Console(Screen screen) : screen_(screen) {}

    // A display found outside the text modes gets mode 3; the attribute
    // under the cursor, less blink, becomes the start-up attribute.
    void StartUp() {
        if (!screen_.InTextMode()) screen_.SetMode(3, false);
        startUpAttribute_ = screen_.AttributeAt(screen_.CursorColumn(), screen_.CursorRow()) & 0x7F;
        attribute_ = startUpAttribute_;
        WholeScreenWindow();
    }

    // 3 or 259 (mode 3 with the 8x8 font, 50 rows).  Cleared in the
    // start-up attribute, as the library clears after the BIOS set.
    void SetTextMode(std::uint16_t mode) {
        screen_.SetMode(static_cast<std::uint8_t>(mode & 0xFF), (mode & 0x100) != 0);
        attribute_ = startUpAttribute_;
        WholeScreenWindow();
        for (std::uint8_t row = 0; row <= bottom_; ++row) {
            for (std::uint8_t column = 0; column <= right_; ++column) screen_.PutCell(column, row, ' ', attribute_);
        }
        screen_.SetCursor(0, 0);
    }

    // 1-based within the window; false (and no move) outside it.
    bool MoveCursor(std::uint8_t column, std::uint8_t row) {
        if (column < 1 || row < 1 || column - 1 > right_ - left_ || row - 1 > bottom_ - top_) return false;
        screen_.SetCursor(static_cast<std::uint8_t>(left_ + column - 1), static_cast<std::uint8_t>(top_ + row - 1));
        return true;
    }

    // Foreground only; 16 and up also sets blink.
    void SetTextColor(std::uint8_t color) {
        attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (color & 0x0F) | (color >= 16 ? 0x80 : 0));
    }

    // Output; CR, LF, BS and BEL act as controls.  The cursor is taken
    // once and put back once.
    void Write(const char* bytes, std::uint16_t length) {
        if (!screen_.InTextMode()) {
            for (std::uint16_t i = 0; i < length; ++i)
                screen_.Teletype(static_cast<std::uint8_t>(bytes[i]), attribute_);
            return;
        }
        column_ = screen_.CursorColumn();
        row_ = screen_.CursorRow();
        for (std::uint16_t i = 0; i < length; ++i) Put(static_cast<std::uint8_t>(bytes[i]));
        screen_.SetCursor(column_, row_);
    }
    void Write(std::uint8_t character) {
        const char byte = static_cast<char>(character);
        Write(&byte, 1);
    }
    void EndLine() { Write("\r\n", 2); }

    std::uint8_t Attribute() const { return attribute_; }
    std::uint8_t StartUpAttribute() const { return startUpAttribute_; }
    // The window's last row, 0-based.
    std::uint8_t Bottom() const { return bottom_; }

private:
    void WholeScreenWindow() {
        left_ = 0;
        top_ = 0;
        right_ = static_cast<std::uint8_t>(screen_.Columns() - 1);
        bottom_ = static_cast<std::uint8_t>(screen_.Rows() - 1);
    }

    void ScrollUp() {
        const std::uint8_t width = static_cast<std::uint8_t>(right_ - left_ + 1);
        for (std::uint8_t row = top_; row < bottom_; ++row) {
            screen_.CopyCells(left_, row, static_cast<std::uint8_t>(row + 1), width);
        }
        for (std::uint8_t column = left_; column <= right_; ++column) screen_.PutCell(column, bottom_, ' ', attribute_);
    }

    void LineFeed() {
        if (row_ >= bottom_) {
            ScrollUp();
            row_ = bottom_;
        } else {
            ++row_;
        }
    }

    void Put(std::uint8_t character) {
        switch (character) {
            case 7: return;
            case 8:
                if (column_ > left_) --column_;
                return;
            case 10: LineFeed(); return;
            case 13: column_ = left_; return;
            default: break;
        }
        screen_.PutCell(column_, row_, character, attribute_);
        if (column_ >= right_) {
            column_ = left_;
            LineFeed();
        } else {
            ++column_;
        }
    }

    Screen screen_;
    std::uint8_t attribute_ = 0x07;
    std::uint8_t startUpAttribute_ = 0x07;
    std::uint8_t left_ = 0, top_ = 0, right_ = 79, bottom_ = 24;
    // The cursor while one piece of output is written.
    std::uint8_t column_ = 0, row_ = 0;
};

}  // namespace pc
