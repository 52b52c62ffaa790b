// The run-time library's console: a window on the text screen, a colour
// attribute, output at the BIOS cursor with wrap and scroll, written straight
// into text memory.  In a graphics mode the BIOS teletype draws instead.
#include "platform/dos/bios.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

namespace {

const FarBuffer BiosData{0x0040};
constexpr std::uint16_t VideoModeAt = 0x49;
constexpr std::uint16_t ColumnsAt = 0x4A;
constexpr std::uint16_t CursorAt = 0x50;  // page 0: column, then row
constexpr std::uint16_t LastRowAt = 0x84;
constexpr std::uint16_t TextMemorySize = 32768;

std::uint8_t attribute = 0x07;
std::uint8_t startUpAttribute = 0x07;
std::uint8_t left, top, right = 79, bottom = 24;

// The BIOS cursor, held here while one piece of output is written.
std::uint8_t cursorColumn, cursorRow;

bool IsTextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }
std::uint8_t Mode() { return BiosData.Peek(VideoModeAt); }
std::uint8_t Columns() { return BiosData.Peek(ColumnsAt); }

std::uint8_t Rows() {
    // Only EGA and later keep the row count; before them it is always 25.
    const std::uint8_t last = BiosData.Peek(LastRowAt);
    // The byte is the number of the last row, so 49 means 50 rows.
    return last == 0 ? 25 : static_cast<std::uint8_t>(last + 1);
}

void LoadCursor() {
    cursorColumn = BiosData.Peek(CursorAt);
    cursorRow = BiosData.Peek(CursorAt + 1);
}

// Goes through the BIOS and not straight into its data, so the visible cursor moves too. DH takes
// the row and DL the column; BX stays 0 for page 0.
void StoreCursor() {
    dos::Registers r;
    r.ax = 0x0200;
    r.dx = static_cast<std::uint16_t>(cursorRow << 8 | cursorColumn);
    dos::Int10(r);
}

void WholeScreenWindow() {
    left = 0;
    top = 0;
    right = static_cast<std::uint8_t>(Columns() - 1);
    bottom = static_cast<std::uint8_t>(Rows() - 1);
}

// Two bytes a cell, character then attribute: column 29, row 24 on 80 columns is (24 x 80 + 29) x
// 2 = 3898.
std::uint16_t CellOffset(std::uint8_t column, std::uint8_t row) {
    return static_cast<std::uint16_t>((row * Columns() + column) * 2);
}

void PutCell(std::uint8_t column, std::uint8_t row, std::uint8_t character, std::uint8_t attr) {
    const std::uint16_t offset = CellOffset(column, row);
    if (offset + 1 < TextMemorySize) {
        TextMemory.Poke(offset, character);
        TextMemory.Poke(static_cast<std::uint16_t>(offset + 1), attr);
    }
}

// Copies from the top down, so each row is moved up before it is overwritten. Only the window's
// columns move, and the freed bottom row takes the current attribute.
void ScrollUp() {
    const std::uint16_t width = static_cast<std::uint16_t>((right - left + 1) * 2);
    for (std::uint8_t row = top; row < bottom; ++row) {
        CopyBlock(TextMemory, CellOffset(left, row), TextMemory,
                  CellOffset(left, static_cast<std::uint8_t>(row + 1)), width);
    }
    for (std::uint8_t column = left; column <= right; ++column) {
        PutCell(column, bottom, ' ', attribute);
    }
}

void LineFeed() {
    if (cursorRow >= bottom) {
        ScrollUp();
        cursorRow = bottom;
    } else {
        ++cursorRow;
    }
}

// The bell is dropped and backspace moves without erasing. A line feed keeps the column, which is
// why ConsoleEndLine sends a carriage return as well.
void Put(std::uint8_t character) {
    switch (character) {
        case 7:
            return;
        case 8:
            if (cursorColumn > left) --cursorColumn;
            return;
        case 10:
            LineFeed();
            return;
        case 13:
            cursorColumn = left;
            return;
        default:
            break;
    }
    PutCell(cursorColumn, cursorRow, character, attribute);
    // Wraps at once, so a character in the bottom right cell scrolls the window immediately.
    if (cursorColumn >= right) {
        cursorColumn = left;
        LineFeed();
    } else {
        ++cursorColumn;
    }
}

void Teletype(std::uint8_t character) {
    dos::Registers r;
    r.ax = static_cast<std::uint16_t>(0x0E00 | character);
    r.bx = attribute;
    dos::Int10(r);
}

}  // namespace

namespace dos {

void ConsoleStartUp() {
    if (!IsTextMode(Mode())) {
        Registers r;
        r.ax = 0x0003;
        Int10(r);
    }
    LoadCursor();
    // Adopts the colour under the cursor, which must be loaded first; the mask drops the blink
    // bit.
    startUpAttribute = TextMemory.Peek(static_cast<std::uint16_t>(CellOffset(cursorColumn, cursorRow) + 1)) & 0x7F;
    attribute = startUpAttribute;
    WholeScreenWindow();
}

void ConsoleSetTextMode(std::uint16_t mode) {
    Registers r;
    // The low byte is the BIOS mode and 0x100 asks for the small font: 259 is 0x103, mode 3 with
    // that font.
    r.ax = mode & 0xFF;
    Int10(r);
    if ((mode & 0x100) != 0) {
        // Clears what the first call left in the registers; BL must be 0 to load font block 0.
        r = Registers{};
        r.ax = 0x1112;  // the 8x8 font: 50 rows on a VGA
        Int10(r);
    }
    attribute = startUpAttribute;
    // Must follow the font change, which alters the row count it reads.
    WholeScreenWindow();
    for (std::uint8_t row = 0; row <= bottom; ++row) {
        for (std::uint8_t column = 0; column <= right; ++column) {
            PutCell(column, row, ' ', attribute);
        }
    }
    cursorColumn = 0;
    cursorRow = 0;
    StoreCursor();
}

void ConsoleMoveCursor(std::uint8_t column, std::uint8_t row) {
    // Positions count from 1 inside the window; one outside it is ignored and the cursor stays.
    if (column < 1 || row < 1 || column - 1 > right - left || row - 1 > bottom - top) return;
    cursorColumn = static_cast<std::uint8_t>(left + column - 1);
    cursorRow = static_cast<std::uint8_t>(top + row - 1);
    StoreCursor();
}

void ConsoleSetTextColor(std::uint8_t color) {
    // Keeps the background and turns colours from 16 up into blinking ones: on 0x17, colour 3
    // gives 0x13 and 19 gives 0x93.
    attribute = static_cast<std::uint8_t>((attribute & 0x70) | (color & 0x0F) | (color >= 16 ? 0x80 : 0));
}

// In text modes the cursor is read once and stored once for the whole piece, not per character; in
// graphics modes the BIOS advances its own.
void ConsoleWrite(const char* bytes, std::uint16_t length) {
    if (!IsTextMode(Mode())) {
        for (std::uint16_t i = 0; i < length; ++i) Teletype(static_cast<std::uint8_t>(bytes[i]));
        return;
    }
    LoadCursor();
    for (std::uint16_t i = 0; i < length; ++i) Put(static_cast<std::uint8_t>(bytes[i]));
    StoreCursor();
}

void ConsoleEndLine() { ConsoleWrite("\r\n", 2); }

}  // namespace dos
