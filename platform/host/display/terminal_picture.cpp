#include "platform/host/display/terminal_picture.h"

#include <algorithm>

#include "platform/host/machine/code_page.h"

namespace vpc {

namespace {

// The most cells laid out: 2.5 times the picture's width, 3 times its
// height in half blocks; a larger terminal shows this much in its top left.
constexpr int MaxColumns = 800;
constexpr int MaxRows = 300;

}  // namespace

void TerminalPicture::Layout(int columns, int rows, std::string& out) {
    columns_ = std::min(columns, MaxColumns);
    rows_ = std::min(rows, MaxRows);
    next_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), TerminalCell{});
    encoder_.Reset(columns_, rows_);
    PlaceGraphics();
    // Everything is drawn again on the cleared screen.
    out += "\x1b[0m\x1b[2J";
}

void TerminalPicture::Draw(const Screen& screen, std::string& out, const char* note) {
    std::fill(next_.begin(), next_.end(), TerminalCell{});
    RenderIndexed(screen, false, image_);
    int cursorColumn = -1, cursorRow = -1;
    const bool text = screen.InTextMode();
    if (text) {
        ComposeText(screen, cursorColumn, cursorRow);
    } else {
        ComposeGraphics();
    }
    if (note != nullptr) NoteOnLastRow(note);
    // One write per picture: the cells that changed, then the cursor.
    encoder_.Encode(next_.data(), !text, out);
    if (cursorRow >= 0) {
        out += "\x1b[";
        AppendNumber(out, static_cast<unsigned>(cursorRow) + 1);
        out += ';';
        AppendNumber(out, static_cast<unsigned>(cursorColumn) + 1);
        out += "H\x1b[3 q\x1b[?25h";
    } else {
        out += "\x1b[?25l";
    }
}

void TerminalPicture::NoteOnLastRow(const char* text) {
    if (rows_ < 1) return;
    TerminalCell* row = next_.data() + static_cast<std::size_t>(rows_ - 1) * columns_;
    if (!std::all_of(row, row + columns_, [](const TerminalCell& c) { return c == TerminalCell{}; })) return;
    for (int column = 0; column < columns_ && text[column] != '\0'; ++column) {
        row[column].character = static_cast<unsigned char>(text[column]);
        row[column].fg = 0xFFAAAAAAu;
        row[column].bg = 0xFF000000u;
    }
}

// The part of a screen of `size` that fits in `room`, chosen around the cursor at `at`.
int TerminalPicture::Window(int size, int room, int at) {
    if (size <= room) return 0;
    const int start = at - room / 2;
    return start < 0 ? 0 : start > size - room ? size - room : start;
}

void TerminalPicture::ComposeText(const Screen& vga, int& cursorColumn, int& cursorRow) {
    const int columns = vga.Columns(), rows = vga.Rows();
    const int shownColumns = std::min(columns, columns_), shownRows = std::min(rows, rows_);
    const int firstColumn = Window(columns, columns_, vga.CursorColumn());
    const int firstRow = Window(rows, rows_, vga.CursorRow());
    const int left = (columns_ - shownColumns) / 2, top = (rows_ - shownRows) / 2;
    for (int row = 0; row < shownRows; ++row) {
        for (int column = 0; column < shownColumns; ++column) {
            const std::uint8_t* cell = vga.Text() + ((firstRow + row) * columns + firstColumn + column) * 2;
            TerminalCell& out = next_[static_cast<std::size_t>(top + row) * columns_ + left + column];
            out.character = Cp437ToUnicode(cell[0]);
            out.fg = image_.palette[cell[1] & 0x0F];
            out.bg = image_.palette[cell[1] >> 4];
        }
    }
    const int column = vga.CursorColumn() - firstColumn, row = vga.CursorRow() - firstRow;
    if (column >= 0 && column < shownColumns && row >= 0 && row < shownRows) {
        cursorColumn = left + column;
        cursorRow = top + row;
    }
}

// The picture's place in half-block pixels, and the source pixels each
// one covers (made once per layout: no division per pixel).
void TerminalPicture::PlaceGraphics() {
    const int pixelRows = rows_ * 2;
    // Terminal cells are about twice as tall as wide, so half blocks are square.
    const int aspectW = square_ ? 16 : 4, aspectH = square_ ? 10 : 3;
    int width = columns_;
    int height = width * aspectH / aspectW;
    if (height > pixelRows) {
        height = pixelRows;
        width = height * aspectW / aspectH;
    }
    pictureWidth_ = std::max(width, 0);
    pictureHeight_ = std::max(height, 0);
    spansX_.resize(static_cast<std::size_t>(pictureWidth_));
    spansY_.resize(static_cast<std::size_t>(pictureHeight_));
    for (int x = 0; x < pictureWidth_; ++x) {
        const int x0 = x * 320 / width;
        spansX_[static_cast<std::size_t>(x)] = {x0, std::max(x0 + 1, (x + 1) * 320 / width)};
    }
    for (int y = 0; y < pictureHeight_; ++y) {
        const int y0 = y * 200 / height;
        spansY_[static_cast<std::size_t>(y)] = {y0, std::max(y0 + 1, (y + 1) * 200 / height)};
    }
}

// The average over the source pixels a half-block pixel covers.
std::uint32_t TerminalPicture::Sample(int x, int y) const {
    const auto [x0, x1] = spansX_[static_cast<std::size_t>(x)];
    const auto [y0, y1] = spansY_[static_cast<std::size_t>(y)];
    if (x1 == x0 + 1 && y1 == y0 + 1) return image_.palette[image_.pixels[y0 * 320 + x0]];
    unsigned r = 0, g = 0, b = 0, n = 0;
    for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
            const std::uint32_t p = image_.palette[image_.pixels[sy * 320 + sx]];
            r += (p >> 16) & 0xFF;
            g += (p >> 8) & 0xFF;
            b += p & 0xFF;
            ++n;
        }
    }
    return 0xFF000000u | ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | (b + n / 2) / n;
}

// Half blocks: each cell holds two pixels, the upper in the foreground.
void TerminalPicture::ComposeGraphics() {
    const int width = pictureWidth_, height = pictureHeight_;
    if (width < 1 || height < 1) return;
    const int left = (columns_ - width) / 2;
    const int top = (rows_ * 2 - height) / 2 & ~1;
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; ++x) {
            TerminalCell& out = next_[static_cast<std::size_t>((top + y) / 2) * columns_ + left + x];
            const std::uint32_t upper = Sample(x, y);
            const std::uint32_t lower = y + 1 < height ? Sample(x, y + 1) : 0xFF000000u;
            out.character = upper == lower ? U' ' : U'\u2580';
            out.fg = upper;
            out.bg = lower;
        }
    }
}

}  // namespace vpc
