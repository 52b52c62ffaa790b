#include "platform/host/display/terminal_encode.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/host/machine/code_page.h"

namespace vpc {

namespace {

// The decimal digits of 0-255, made once: a colour's escape sequence is
// three lookups, never a call to a formatter.
struct Digits {
    char text[3];
    std::uint8_t length;
};
constexpr std::array<Digits, 256> MakeDigits() {
    std::array<Digits, 256> table{};
    for (int n = 0; n < 256; ++n) {
        Digits& d = table[static_cast<std::size_t>(n)];
        if (n >= 100) d.text[d.length++] = static_cast<char>('0' + n / 100);
        if (n >= 10) d.text[d.length++] = static_cast<char>('0' + n / 10 % 10);
        d.text[d.length++] = static_cast<char>('0' + n % 10);
    }
    return table;
}
constexpr std::array<Digits, 256> ByteDigits = MakeDigits();

void AppendRgb(std::string& out, std::uint32_t rgb) {
    const Digits& r = ByteDigits[(rgb >> 16) & 0xFF];
    const Digits& g = ByteDigits[(rgb >> 8) & 0xFF];
    const Digits& b = ByteDigits[rgb & 0xFF];
    char text[11];
    std::size_t n = 0;
    for (std::uint8_t i = 0; i < r.length; ++i) text[n++] = r.text[i];
    text[n++] = ';';
    for (std::uint8_t i = 0; i < g.length; ++i) text[n++] = g.text[i];
    text[n++] = ';';
    for (std::uint8_t i = 0; i < b.length; ++i) text[n++] = b.text[i];
    out.append(text, n);
}

constexpr char32_t UpperHalf = U'\u2580', LowerHalf = U'\u2584';

int DecimalLength(unsigned n) {
    int length = 1;
    while (n >= 10) {
        n /= 10;
        ++length;
    }
    return length;
}

}  // namespace

void AppendNumber(std::string& out, unsigned number) {
    char text[10];
    int n = 0;
    do {
        text[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (n > 0) out += text[--n];
}

void AppendForeground(std::string& out, std::uint32_t rgb) {
    out += "\x1b[38;2;";
    AppendRgb(out, rgb);
    out += 'm';
}

void AppendBackground(std::string& out, std::uint32_t rgb) {
    out += "\x1b[48;2;";
    AppendRgb(out, rgb);
    out += 'm';
}

void TerminalEncoder::Reset(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    shown_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), TerminalCell{});
    fgKnown_ = bgKnown_ = false;
    atColumn_ = atRow_ = -1;
}

void TerminalEncoder::MoveTo(int column, int row, std::string& out) {
    if (row == atRow_ && column == atColumn_) return;
    out += "\x1b[";
    if (row == atRow_) {
        // Along the row: forward over the unchanged cells, or to the column
        // when the cursor's column is not known (after a character that a
        // terminal may draw two columns wide).
        if (atColumn_ >= 0 && column > atColumn_ &&
            DecimalLength(static_cast<unsigned>(column - atColumn_)) <= DecimalLength(static_cast<unsigned>(column) + 1)) {
            if (column - atColumn_ > 1) AppendNumber(out, static_cast<unsigned>(column - atColumn_));
            out += 'C';
        } else {
            AppendNumber(out, static_cast<unsigned>(column) + 1);
            out += 'G';
        }
    } else {
        AppendNumber(out, static_cast<unsigned>(row) + 1);
        if (column > 0) {
            out += ';';
            AppendNumber(out, static_cast<unsigned>(column) + 1);
        }
        out += 'H';
    }
    atRow_ = row;
    atColumn_ = column;
}

void TerminalEncoder::Encode(const TerminalCell* next, bool halfBlocks, std::string& out) {
    // Whoever sent bytes since the last picture may have moved the cursor.
    atColumn_ = atRow_ = -1;
    for (int row = 0; row < rows_; ++row) {
        const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_);
        for (int column = 0; column < columns_; ++column) {
            const TerminalCell& cell = next[first + static_cast<std::size_t>(column)];
            TerminalCell& shown = shown_[first + static_cast<std::size_t>(column)];
            if (cell == shown) continue;
            MoveTo(column, row, out);
            char32_t character = cell.character;
            std::uint32_t fg = cell.fg & 0xFFFFFF, bg = cell.bg & 0xFFFFFF;
            if (halfBlocks && character == UpperHalf) {
                const int asUpper = (!fgKnown_ || fg_ != fg) + (!bgKnown_ || bg_ != bg);
                const int asLower = (!fgKnown_ || fg_ != bg) + (!bgKnown_ || bg_ != fg);
                if (asLower < asUpper) {
                    character = LowerHalf;
                    std::swap(fg, bg);
                }
            }
            const bool wantFg = !(halfBlocks && character == U' ');
            const bool setFg = wantFg && (!fgKnown_ || fg != fg_);
            const bool setBg = !bgKnown_ || bg != bg_;
            if (setFg && setBg) {
                out += "\x1b[38;2;";
                AppendRgb(out, fg);
                out += ";48;2;";
                AppendRgb(out, bg);
                out += 'm';
            } else if (setFg) {
                AppendForeground(out, fg);
            } else if (setBg) {
                AppendBackground(out, bg);
            }
            if (setFg) {
                fg_ = fg;
                fgKnown_ = true;
            }
            bg_ = bg;
            bgKnown_ = true;
            if (character < 0x80) {
                out += static_cast<char>(character);
                ++atColumn_;
            } else {
                AppendUtf8(out, character);
                const bool narrow = narrowHalfBlocks_ && (character == UpperHalf || character == LowerHalf);
                atColumn_ = narrow ? atColumn_ + 1 : -1;
            }
            shown = cell;
        }
    }
}

void AppendTextScreen(const Screen& vga, const std::uint32_t* palette, std::string& out) {
    auto blank = [&](const std::uint8_t* cell) {
        return (cell[0] == ' ' || cell[0] == 0 || cell[0] == 0xFF) && (cell[1] >> 4) == 0;
    };
    int lastRow = vga.CursorRow() - 1;
    for (int row = 0; row < vga.Rows(); ++row) {
        for (int column = 0; column < vga.Columns(); ++column) {
            if (!blank(vga.Text() + (row * vga.Columns() + column) * 2)) lastRow = std::max(lastRow, row);
        }
    }
    for (int row = 0; row <= lastRow; ++row) {
        const std::uint8_t* line = vga.Text() + row * vga.Columns() * 2;
        int end = vga.Columns();
        while (end > 0 && blank(line + (end - 1) * 2)) --end;
        std::uint8_t attribute = 0xFF;
        for (int column = 0; column < end; ++column) {
            const std::uint8_t* cell = line + column * 2;
            if (cell[1] != attribute) {
                attribute = cell[1];
                out += "\x1b[0;38;2;";
                AppendRgb(out, palette[attribute & 0x0F]);
                out += 'm';
                if (attribute >> 4) AppendBackground(out, palette[attribute >> 4]);
            }
            AppendUtf8(out, Cp437ToUnicode(cell[0]));
        }
        out += "\x1b[0m\r\n";
    }
}

}  // namespace vpc
