// The virtual PC's VGA adapter and video BIOS: display memory, the colour
// table with its three ports, the mode set and the BIOS cursor.
#pragma once

#include <array>
#include <cstdint>

namespace vpc {

inline constexpr std::uint32_t GraphicsMemorySize = 65536;  // the A000h segment
inline constexpr std::uint32_t TextMemorySize = 32768;      // B800h..BFFFh
inline constexpr std::uint8_t ModeText80 = 0x03;
inline constexpr std::uint8_t ModeGraphics256 = 0x13;

// Display memory lives at fixed places, as it does on the real machine, so
// the intro's GraphicsMemory and TextMemory are constants.  One Vga at a time
// owns it.
extern std::uint8_t GraphicsArea[GraphicsMemorySize];
extern std::uint8_t TextArea[TextMemorySize];

struct Rgb6 {
    std::uint8_t red, green, blue;
    friend bool operator==(const Rgb6&, const Rgb6&) = default;
};

bool IsTextMode(std::uint8_t mode);
// The modes the video BIOS accepts here.
bool IsKnownMode(std::uint8_t mode);

class Vga {
public:
    Vga();

    // INT 10h AH = 00h: memory cleared, standard colours, cursor home.
    // With font8x8 the text modes get 50 rows (AX = 1112h after the set).
    void SetMode(std::uint8_t mode, bool font8x8 = false);

    // Ports 3C8h, 3C7h and 3C9h.  Returns true when a write completed an
    // entry (the third component).
    void SetWriteIndex(std::uint8_t index);
    void SetReadIndex(std::uint8_t index);
    bool WriteData(std::uint8_t value);
    std::uint8_t ReadData();
    // The entry the last completed write went to.
    std::uint8_t LastWrittenIndex() const { return lastWritten_; }

    Rgb6 Entry(std::uint8_t index) const { return dac_[index]; }
    void SetEntry(std::uint8_t index, Rgb6 color) { dac_[index] = color; }
    const std::array<Rgb6, 256>& Dac() const { return dac_; }

    std::uint8_t Mode() const { return mode_; }
    bool InTextMode() const { return IsTextMode(mode_); }
    std::uint8_t Columns() const { return columns_; }
    std::uint8_t Rows() const { return rows_; }
    // Character cell height of the text font: 16, or 8 after the 8x8 load.
    std::uint8_t CellHeight() const { return cellHeight_; }

    std::uint8_t CursorColumn() const { return cursorColumn_; }  // 0-based
    std::uint8_t CursorRow() const { return cursorRow_; }
    void SetCursor(std::uint8_t column, std::uint8_t row) {
        cursorColumn_ = column;
        cursorRow_ = row;
    }

    std::uint8_t* Graphics() { return GraphicsArea; }
    const std::uint8_t* Graphics() const { return GraphicsArea; }
    std::uint8_t* Text() { return TextArea; }
    const std::uint8_t* Text() const { return TextArea; }

    // One text cell, with the screen's own stride.
    void PutCell(std::uint8_t column, std::uint8_t row, std::uint8_t character, std::uint8_t attribute);

    // BIOS teletype in mode 13h: an 8x8 glyph in colour on black at the
    // cursor (40 x 25 cells), CR/LF/BS/BEL as the BIOS treats them, the
    // picture scrolled up at the bottom.  Needs the built-in 8x8 font.
    void GraphicsTeletype(std::uint8_t character, std::uint8_t color);

private:
    void LoadStandardColors();
    void ScrollGraphicsUp();

    std::array<Rgb6, 256> dac_{};
    std::uint8_t writeIndex_ = 0;
    std::uint8_t readIndex_ = 0;
    std::uint8_t writeComponent_ = 0;
    std::uint8_t readComponent_ = 0;
    std::uint8_t pending_[3] = {};
    std::uint8_t lastWritten_ = 0;
    std::uint8_t mode_ = ModeText80;
    std::uint8_t columns_ = 80;
    std::uint8_t rows_ = 25;
    std::uint8_t cellHeight_ = 16;
    std::uint8_t cursorColumn_ = 0;
    std::uint8_t cursorRow_ = 0;
};

// The colour tables the BIOS loads: the 64 EGA-compatible text colours, and
// the 256-colour default of mode 13h.
const std::array<Rgb6, 256>& StandardTextColors();
const std::array<Rgb6, 256>& StandardGraphicsColors();

}  // namespace vpc
