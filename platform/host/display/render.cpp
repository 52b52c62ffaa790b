#include "platform/host/display/render.h"

#include <cstring>

#include "platform/host/machine/font_rom.h"
#include "platform/host/machine/machine.h"

namespace vpc {

namespace {

void RenderGraphics(const Vga& vga, IndexedImage& out) {
    out.width = 320;
    out.height = 200;
    out.colors = 256;
    for (int i = 0; i < 256; ++i) out.palette[i] = Pixel(vga.Entry(static_cast<std::uint8_t>(i)));
    std::memcpy(out.pixels, vga.Graphics(), 64000);
}

void RenderText(const Vga& vga, bool cursorVisible, IndexedImage& out) {
    out.colors = 16;
    for (int i = 0; i < 16; ++i) out.palette[i] = Pixel(vga.Entry(AttributeEntry[i]));
    for (int i = 16; i < 256; ++i) out.palette[i] = 0xFF000000u;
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
            const std::uint8_t fg = attribute & 0x0F;
            const std::uint8_t bg = attribute >> 4;
            const bool cursorHere = cursorVisible && row == vga.CursorRow() && column == vga.CursorColumn();
            for (int y = 0; y < cellHeight; ++y) {
                std::uint8_t bits = font ? font->glyphs[cell[0] * cellHeight + y] : 0;
                // The VGA's cursor: an underline in the cell's last two rows.
                if (cursorHere && y >= cellHeight - 2) bits = 0xFF;
                std::uint8_t* line = out.pixels + (row * cellHeight + y) * 640 + column * cellWidth;
                for (int x = 0; x < cellWidth; ++x) {
                    line[x] = (bits & (0x80 >> (x * 8 / cellWidth))) ? fg : bg;
                }
            }
        }
    }
}

}  // namespace

std::uint32_t Pixel(const Rgb6& c) {
    return 0xFF000000u | (std::uint32_t{Scale6To8(c.red)} << 16) |
           (std::uint32_t{Scale6To8(c.green)} << 8) | Scale6To8(c.blue);
}

bool CursorVisible(const Machine& machine) { return (machine.Refreshes() / 8) % 2 == 0; }

void RenderIndexed(const Machine& machine, bool cursorVisible, IndexedImage& out) {
    if (machine.vga.InTextMode()) {
        RenderText(machine.vga, cursorVisible, out);
    } else {
        RenderGraphics(machine.vga, out);
    }
}

void Expand(const IndexedImage& in, ScreenImage& out) {
    out.width = in.width;
    out.height = in.height;
    const int count = in.width * in.height;
    for (int i = 0; i < count; ++i) out.pixels[i] = in.palette[in.pixels[i]];
}

void RenderScreen(const Machine& machine, bool cursorVisible, ScreenImage& out) {
    static IndexedImage indexed;  // one thread draws; too big for the stack
    RenderIndexed(machine, cursorVisible, indexed);
    Expand(indexed, out);
}

bool ScreenWatch::Changed(const Machine& machine) {
    const Vga& vga = machine.vga;
    const bool text = vga.InTextMode();
    const bool cursor = text && CursorVisible(machine);
    const std::uint8_t* memory = text ? vga.Text() : vga.Graphics();
    const std::size_t size = text ? std::size_t{vga.Columns()} * vga.Rows() * 2 : 64000;
    const bool same = valid_ && mode_ == vga.Mode() && rows_ == vga.Rows() && cursor_ == cursor &&
                      (!text || (column_ == vga.CursorColumn() && row_ == vga.CursorRow())) &&
                      dac_ == vga.Dac() && std::memcmp(memory_, memory, size) == 0;
    if (same) return false;
    valid_ = true;
    mode_ = vga.Mode();
    rows_ = vga.Rows();
    column_ = vga.CursorColumn();
    row_ = vga.CursorRow();
    cursor_ = cursor;
    dac_ = vga.Dac();
    std::memcpy(memory_, memory, size);
    return true;
}

}  // namespace vpc
