/*
 * Draws the screen state in two stages: first as colour indices with a palette, then, through
 * Expand, as 32-bit pixels. RenderIndexed picks the graphics or text path by the current mode, and
 * a caller that wants indices, such as the GIF recorder, can stop there. Both paths fill in the
 * size, palette and colour count on each call, so one image can be reused across mode changes.
 */
#include "platform/host/display/render.h"

#include <cstring>

#include "platform/host/machine/font_rom.h"

namespace vpc {

namespace {

void RenderGraphics(const Screen& screen, IndexedImage& out) {
    out.width = 320;
    out.height = 200;
    out.colors = 256;
    for (int i = 0; i < 256; ++i) out.palette[i] = Pixel(screen.Entry(static_cast<std::uint8_t>(i)));
    std::memcpy(out.pixels, screen.Graphics(), 64000);
}

void RenderText(const Screen& screen, bool cursorVisible, IndexedImage& out) {
    out.colors = 16;
    for (int i = 0; i < 16; ++i) out.palette[i] = Pixel(screen.Entry(AttributeEntry[i]));
    // Clears what a 256-colour picture may have left here when the image is reused.
    for (int i = 16; i < 256; ++i) out.palette[i] = 0xFF000000u;
    const int cellHeight = screen.CellHeight();
    const int columns = screen.Columns();
    // Both widths fill the 640-pixel line: 40 * 16 or 80 * 8.
    const int cellWidth = columns == 40 ? 16 : 8;  // 40-column modes double each pixel
    out.width = 640;
    out.height = screen.Rows() * cellHeight;
    const Font* font = TextFont(cellHeight);
    for (int row = 0; row < screen.Rows(); ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::uint8_t* cell = screen.Text() + (row * columns + column) * 2;
            const std::uint8_t attribute = cell[1];
            // Bit 7 shown as a bright background rather than blinking.
            const std::uint8_t fg = attribute & 0x0F;
            // Attribute 1Fh gives foreground 15 on background 1.
            const std::uint8_t bg = attribute >> 4;
            const bool cursorHere = cursorVisible && row == screen.CursorRow() && column == screen.CursorColumn();
            for (int y = 0; y < cellHeight; ++y) {
                // Without a font for this cell height the glyphs are blank, but backgrounds and
                // the cursor are still drawn.
                std::uint8_t bits = font ? font->glyphs[cell[0] * cellHeight + y] : 0;
                // The VGA's cursor: an underline in the cell's last two rows.
                if (cursorHere && y >= cellHeight - 2) bits = 0xFF;
                std::uint8_t* line = out.pixels + (row * cellHeight + y) * 640 + column * cellWidth;
                for (int x = 0; x < cellWidth; ++x) {
                    // Maps x to one of the glyph's eight bits, leftmost in bit 7. In a 16-pixel
                    // cell x = 5 gives 5 * 8 / 16 = 2, so mask 20h, the same as x = 4.
                    line[x] = (bits & (0x80 >> (x * 8 / cellWidth))) ? fg : bg;
                }
            }
        }
    }
}

}  // namespace

std::uint32_t Pixel(const Rgb6& c) {
    return 0xFF000000u | (std::uint32_t{Scale6To8(c.red)} << 16) | (std::uint32_t{Scale6To8(c.green)} << 8) |
           Scale6To8(c.blue);
}

void RenderIndexed(const Screen& screen, bool cursorVisible, IndexedImage& out) {
    if (screen.InTextMode()) {
        RenderText(screen, cursorVisible, out);
    } else {
        RenderGraphics(screen, out);
    }
}

void Expand(const IndexedImage& in, ScreenImage& out) {
    out.width = in.width;
    out.height = in.height;
    const int count = in.width * in.height;
    for (int i = 0; i < count; ++i) out.pixels[i] = in.palette[in.pixels[i]];
}

void RenderScreen(const Screen& screen, bool cursorVisible, ScreenImage& out) {
    static IndexedImage indexed;  // one thread draws; too big for the stack
    RenderIndexed(screen, cursorVisible, indexed);
    Expand(indexed, out);
}

}  // namespace vpc
