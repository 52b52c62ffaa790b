// The run-time library's console on a real PC: the one every layer uses,
// on text memory, the BIOS data area's cursor and the video BIOS.  In a
// graphics mode the BIOS teletype draws instead.
#include "platform/dos/bios.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"
#include "platform/shared/console.h"

namespace {

const FarBuffer BiosData{0x0040};
constexpr std::uint16_t VideoModeAt = 0x49;
constexpr std::uint16_t ColumnsAt = 0x4A;
constexpr std::uint16_t CursorAt = 0x50;  // page 0: column, then row
constexpr std::uint16_t LastRowAt = 0x84;
constexpr std::uint16_t TextMemorySize = 32768;

struct BiosScreen {
    static std::uint16_t Cell(std::uint8_t column, std::uint8_t row) {
        return static_cast<std::uint16_t>((row * Columns() + column) * 2);
    }

    static bool InTextMode() {
        const std::uint8_t mode = BiosData.Peek(VideoModeAt);
        return mode <= 3 || mode == 7;
    }
    static void SetMode(std::uint8_t mode, bool font8x8) {
        dos::Registers r;
        r.ax = mode;
        dos::Int10(r);
        if (font8x8) {
            r = dos::Registers{};
            r.ax = 0x1112;  // the 8x8 font: 50 rows on a VGA
            dos::Int10(r);
        }
    }
    static std::uint8_t Columns() { return BiosData.Peek(ColumnsAt); }
    static std::uint8_t Rows() {
        // Only EGA and later keep the row count; before them it is always 25.
        const std::uint8_t last = BiosData.Peek(LastRowAt);
        return last == 0 ? 25 : static_cast<std::uint8_t>(last + 1);
    }
    static std::uint8_t CursorColumn() { return BiosData.Peek(CursorAt); }
    static std::uint8_t CursorRow() { return BiosData.Peek(CursorAt + 1); }
    static void SetCursor(std::uint8_t column, std::uint8_t row) {
        dos::Registers r;
        r.ax = 0x0200;
        r.dx = static_cast<std::uint16_t>(row << 8 | column);
        dos::Int10(r);
    }
    static std::uint8_t AttributeAt(std::uint8_t column, std::uint8_t row) {
        return TextMemory.Peek(static_cast<std::uint16_t>(Cell(column, row) + 1));
    }
    static void PutCell(std::uint8_t column, std::uint8_t row, std::uint8_t character, std::uint8_t attribute) {
        const std::uint16_t offset = Cell(column, row);
        if (offset + 1 < TextMemorySize) {
            TextMemory.Poke(offset, character);
            TextMemory.Poke(static_cast<std::uint16_t>(offset + 1), attribute);
        }
    }
    static void CopyCells(std::uint8_t column, std::uint8_t toRow, std::uint8_t fromRow, std::uint8_t count) {
        CopyBlock(TextMemory, Cell(column, toRow), TextMemory, Cell(column, fromRow),
                  static_cast<std::uint16_t>(count * 2));
    }
    static void Teletype(std::uint8_t character, std::uint8_t attribute) {
        dos::Registers r;
        r.ax = static_cast<std::uint16_t>(0x0E00 | character);
        r.bx = attribute;
        dos::Int10(r);
    }
};

pc::Console<BiosScreen> console{BiosScreen{}};

}  // namespace

namespace dos {

void ConsoleStartUp() { console.StartUp(); }
void ConsoleSetTextMode(std::uint16_t mode) { console.SetTextMode(mode); }
void ConsoleMoveCursor(std::uint8_t column, std::uint8_t row) { console.MoveCursor(column, row); }
void ConsoleSetTextColor(std::uint8_t color) { console.SetTextColor(color); }
void ConsoleWrite(const char* bytes, std::uint16_t length) { console.Write(bytes, length); }
void ConsoleEndLine() { console.EndLine(); }

}  // namespace dos
