/*
 * Turns the adapter's state into one 32-bit picture in the caller's ScreenImage, leaving the
 * machine unchanged. RenderScreen chooses by the current mode: graphics bytes go through a
 * 256-entry palette, while text cells are expanded from font bits in two of 16 colours. Both ways
 * convert the colours first, so the pixel loops only look them up.
 */
#include "platform/host/render.h"

#include "platform/host/font.h"
#include "platform/host/machine.h"

namespace vpc {

namespace {

std::uint32_t Pixel(const Rgb6& c) {
    // Alpha is always opaque. Brown {42, 21, 0} scales to 170, 85, 0 and becomes 0xFFAA5500.
    return 0xFF000000u | (std::uint32_t{Scale6To8(c.red)} << 16) |
           (std::uint32_t{Scale6To8(c.green)} << 8) | Scale6To8(c.blue);
}

// The attribute controller's default palette on a colour VGA: text colour
// k is shown by this colour-table entry.
constexpr std::uint8_t AttributeEntry[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                             56, 57, 58, 59, 60, 61, 62, 63};

void RenderGraphics(const Vga& vga, ScreenImage& out) {
    std::uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = Pixel(vga.Entry(static_cast<std::uint8_t>(i)));
    out.width = 320;
    out.height = 200;
    const std::uint8_t* memory = vga.Graphics();
    for (int i = 0; i < 64000; ++i) out.pixels[i] = palette[memory[i]];
}

void RenderText(const Vga& vga, bool cursorVisible, ScreenImage& out) {
    std::uint32_t colors[16];
    // Attribute colour 6 goes through entry 20, which is brown in the standard text colours; entry
    // 6 itself would be a dark yellow.
    for (int i = 0; i < 16; ++i) colors[i] = Pixel(vga.Entry(AttributeEntry[i]));
    const int cellHeight = vga.CellHeight();
    const int columns = vga.Columns();
    const int cellWidth = columns == 40 ? 16 : 8;  // 40-column modes double each pixel
    out.width = 640;
    out.height = vga.Rows() * cellHeight;
    const Font* font = TextFont(cellHeight);
    for (int row = 0; row < vga.Rows(); ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::uint8_t* cell = vga.Text() + (row * columns + column) * 2;
            const std::uint8_t attribute = cell[1];
            // Bit 7 shown as a bright background rather than blinking.
            const std::uint32_t fg = colors[attribute & 0x0F];
            // Attribute 0x1F gives foreground 15 on background 1.
            const std::uint32_t bg = colors[attribute >> 4];
            const bool cursorHere = cursorVisible && row == vga.CursorRow() && column == vga.CursorColumn();
            for (int y = 0; y < cellHeight; ++y) {
                // Glyphs lie one after another, a byte per line: with 16-line cells, character 65
                // starts at byte 1040. Without a font the cell shows plain background, though the
                // cursor still appears.
                std::uint8_t bits = font ? font->glyphs[cell[0] * cellHeight + y] : 0;
                // The VGA's cursor: an underline in the cell's last two rows.
                if (cursorHere && y >= cellHeight - 2) bits = 0xFF;
                std::uint32_t* line = out.pixels + (row * cellHeight + y) * 640 + column * cellWidth;
                for (int x = 0; x < cellWidth; ++x) {
                    // The leftmost pixel is bit 7. In 16-pixel cells, x = 6 and x = 7 both give 3,
                    // so each font bit covers two pixels.
                    line[x] = (bits & (0x80 >> (x * 8 / cellWidth))) ? fg : bg;
                }
            }
        }
    }
}

}  // namespace

void RenderScreen(const Machine& machine, bool cursorVisible, ScreenImage& out) {
    if (machine.vga.InTextMode()) {
        RenderText(machine.vga, cursorVisible, out);
    } else {
        RenderGraphics(machine.vga, out);
    }
}

}  // namespace vpc
