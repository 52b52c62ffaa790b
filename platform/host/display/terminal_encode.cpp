/*
 * Turns grids of cells into terminal escape sequences by difference. Encode compares each cell
 * with the one last asked for, reduces its colours through Sent, compares again with what was last
 * sent, and only then moves the cursor, sets colours and writes the character. The cursor's place
 * and the colours in force are remembered from cell to cell to leave out what would change
 * nothing, so the bytes must reach the terminal whole and in order. Reset must size the grids
 * before Encode has anything to draw. AppendTextScreen writes a whole screen without a grid and
 * borrows the encoder for its colours alone.
 */
#include "platform/host/display/terminal_encode.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/host/machine/code_page.h"

namespace vpc {

namespace {

// The decimal digits of 0-255, made once: a colour's escape sequence is
// three lookups, never a call to a formatter.
struct Digits {
    // Not terminated: length says how many of the three are digits.
    char text[3];
    std::uint8_t length;
};
constexpr std::array<Digits, 256> MakeDigits() {
    std::array<Digits, 256> table{};
    for (int n = 0; n < 256; ++n) {
        Digits& d = table[static_cast<std::size_t>(n)];
        if (n >= 100) d.text[d.length++] = static_cast<char>('0' + n / 100);
        // The test is on n, not on the digit, so an inner zero is kept: 205 gives 2, 0, 5.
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
    // The longest text is 255;255;255, eleven characters.
    char text[11];
    std::size_t n = 0;
    for (std::uint8_t i = 0; i < r.length; ++i) text[n++] = r.text[i];
    text[n++] = ';';
    for (std::uint8_t i = 0; i < g.length; ++i) text[n++] = g.text[i];
    text[n++] = ';';
    for (std::uint8_t i = 0; i < b.length; ++i) text[n++] = b.text[i];
    out.append(text, n);
}

// The upper block paints its top half in the foreground, the lower one its bottom half, so either
// can show the same two pixels once the colours are exchanged.
constexpr char32_t UpperHalf = U'\u2580', LowerHalf = U'\u2584';

// The error of showing b for a: the squared distance in RGB.
std::uint32_t Error(std::uint32_t a, std::uint32_t b) {
    // Signed, as a difference may be negative. The largest sum, 3 * 255 * 255 = 195075, fits an
    // int with room to spare.
    const int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    const int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

// The steps are uneven, 95 and then 40 each, so the nearest level is searched for and not divided
// out.
constexpr std::uint8_t CubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The nearest cube level, one channel at a time: the cube's error is the
// sum of the channels'.
int NearestLevel(unsigned v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        const int d = static_cast<int>(v) - CubeLevels[i], bestD = static_cast<int>(v) - CubeLevels[best];
        // A tie keeps the darker level: 115 is 20 away from both 95 and 135 and gives level 1.
        if (d * d < bestD * bestD) best = i;
    }
    return best;
}

// The VGA's text colours in the ANSI order (red is 1, the VGA's 4).
constexpr std::uint32_t Ansi16[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Marks above the 24 colour bits: a value with neither is a plain RGB colour, otherwise the low
// byte is an index.
constexpr std::uint32_t In256 = 0x01000000, In16 = 0x02000000;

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
    // Ten digits hold the largest 32-bit number. They come out last digit first and are then
    // copied backwards; the loop runs at least once, so 0 is written as one digit.
    char text[10];
    int n = 0;
    do {
        text[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (n > 0) out += text[--n];
}

TerminalColours ColoursOfTerminal(const char* term, const char* colorterm, bool terminfoDirect) {
    const std::string_view t = term != nullptr ? term : "", c = colorterm != nullptr ? colorterm : "";
    // The claims of direct colour are tried first, so a COLORTERM of truecolor wins over a TERM
    // ending in -256color. A null argument counts as empty, and a name that matches none of the
    // tests ends up with 256 colours.
    if (c == "truecolor" || c == "24bit" || terminfoDirect || EndsWith(t, "-direct")) return TerminalColours::Direct;
    if (EndsWith(t, "-256color")) return TerminalColours::Palette256;
    // The Linux console, the DEC terminals and those that play them, and
    // entries that say they have fewer (88 is another palette).
    const bool few = t == "linux" || t.rfind("linux-", 0) == 0 || t.rfind("vt", 0) == 0 || t == "ansi" ||
                     t == "pcansi" || t.rfind("cons", 0) == 0 || EndsWith(t, "-8color") || EndsWith(t, "-16color") ||
                     EndsWith(t, "-88color");
    return few ? TerminalColours::Sixteen : TerminalColours::Palette256;
}

std::uint32_t Rgb256(std::uint8_t index) {
    if (index < 16) return Ansi16[index];
    if (index >= 232) {
        // Runs from 8 at index 232 to 238 at 255, so pure black and white are found only in the
        // cube.
        const std::uint32_t grey = 8 + 10 * (index - 232u);
        return grey << 16 | grey << 8 | grey;
    }
    // The index holds three base-6 digits, red first: 208 leaves 192 = 5 * 36 + 2 * 6 + 0, which
    // is 255, 135, 0.
    const unsigned i = index - 16u;
    return static_cast<std::uint32_t>(CubeLevels[i / 36]) << 16 |
           static_cast<std::uint32_t>(CubeLevels[i / 6 % 6]) << 8 | CubeLevels[i % 6];
}

std::uint8_t Nearest256(std::uint32_t rgb) {
    const int r = NearestLevel((rgb >> 16) & 0xFF), g = NearestLevel((rgb >> 8) & 0xFF), b = NearestLevel(rgb & 0xFF);
    std::uint8_t best = static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b);
    std::uint32_t bestError = Error(rgb, Rgb256(best));
    // A grey replaces the cube's colour only when strictly closer. 0x808080 is 7 off in each
    // channel at the cube's 135, an error of 147, but exact at grey 244.
    for (unsigned grey = 232; grey < 256; ++grey) {
        const std::uint32_t error = Error(rgb, Rgb256(static_cast<std::uint8_t>(grey)));
        if (error < bestError) {
            bestError = error;
            best = static_cast<std::uint8_t>(grey);
        }
    }
    return best;
}

std::uint32_t Rgb16(std::uint8_t index) { return Ansi16[index & 15]; }

std::uint8_t Nearest16(std::uint32_t rgb) {
    std::uint8_t best = 0;
    std::uint32_t bestError = Error(rgb, Ansi16[0]);
    for (std::uint8_t i = 1; i < 16; ++i) {
        const std::uint32_t error = Error(rgb, Ansi16[i]);
        // Strictly smaller, so the lower index wins a tie.
        if (error < bestError) {
            bestError = error;
            best = i;
        }
    }
    return best;
}

// The looked-up colours are kept, as they do not depend on the grid's size.
void TerminalEncoder::Reset(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    shown_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), TerminalCell{});
    drawn_.assign(shown_.size(), TerminalCell{});
    fgKnown_ = bgKnown_ = false;
    atColumn_ = atRow_ = -1;
}

void TerminalEncoder::SetColours(TerminalColours colours) {
    colours_ = colours;
    // The slots hold indices of the palette used before, so they are emptied; zero lacks the
    // filled bit and matches no colour. The grids are left alone, so after a change without Reset
    // the unchanged cells would not be sent again in the new colours.
    cache_.assign(CacheSize, 0);
}

std::uint32_t TerminalEncoder::Sent(std::uint32_t rgb) {
    // Without the alpha, the top byte is free for the palette marks, and colours that differ in
    // alpha alone count as the same.
    rgb &= 0xFFFFFF;
    if (colours_ == TerminalColours::Direct) return rgb;
    // One slot a colour: the looked-up index with the colour, and a bit
    // that says the slot is filled.
    const std::size_t slot = (rgb * 2654435761u) >> 22 & (CacheSize - 1);
    // The colour sits in bits 9 to 32, the filled bit is 8 and the index goes below it, hence 64
    // bits. Without the filled bit, black's key would be 0 and match an empty slot.
    const std::uint64_t key = static_cast<std::uint64_t>(rgb) << 9 | 0x100;
    // The whole colour is compared, so two colours that share a slot cost a new search but never
    // give each other's index.
    if ((cache_[slot] & ~std::uint64_t{0xFF}) == key)
        return (colours_ == TerminalColours::Sixteen ? In16 : In256) | (cache_[slot] & 0xFF);
    const std::uint8_t index = colours_ == TerminalColours::Sixteen ? Nearest16(rgb) : Nearest256(rgb);
    cache_[slot] = key | index;
    return (colours_ == TerminalColours::Sixteen ? In16 : In256) | index;
}

// Writes parameters only: the caller adds the escape and the closing m, which lets two colours
// share one sequence.
void TerminalEncoder::AppendColour(std::string& out, std::uint32_t sent, bool background) const {
    if (sent & In16) {
        const unsigned index = sent & 0xFF;
        // The bright half has its own range: index 3 is 33, or 43 as a background, and index 12 is
        // 94 or 104.
        AppendNumber(out, (index < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + (index & 7));
    } else if (sent & In256) {
        out += background ? "48;5;" : "38;5;";
        AppendNumber(out, sent & 0xFF);
    } else {
        out += background ? "48;2;" : "38;2;";
        AppendRgb(out, sent);
    }
}

void TerminalEncoder::MoveTo(int column, int row, std::string& out) {
    // An unknown position is -1, which no cell has, so it never passes for being there already.
    if (row == atRow_ && column == atColumn_) return;
    out += "\x1b[";
    if (row == atRow_) {
        // Along the row: forward over the unchanged cells, or to the column
        // when the cursor's column is not known (after a character that a
        // terminal may draw two columns wide).
        if (atColumn_ >= 0 && column > atColumn_ &&
            DecimalLength(static_cast<unsigned>(column - atColumn_)) <=
                DecimalLength(static_cast<unsigned>(column) + 1)) {
            // One column is the default step and needs no number. From column 9 to 12 this sends
            // 3C, shorter than 13G.
            if (column - atColumn_ > 1) AppendNumber(out, static_cast<unsigned>(column - atColumn_));
            out += 'C';
        } else {
            AppendNumber(out, static_cast<unsigned>(column) + 1);
            out += 'G';
        }
    } else {
        // Terminals count rows and columns from 1, and a column left out means the first.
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
    if (cache_.empty()) cache_.assign(CacheSize, 0);
    for (int row = 0; row < rows_; ++row) {
        const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_);
        for (int column = 0; column < columns_; ++column) {
            const std::size_t at = first + static_cast<std::size_t>(column);
            const TerminalCell& cell = next[at];
            TerminalCell& shown = shown_[at];
            // The raw comparison comes first and spares unchanged cells the colour lookup.
            if (cell == shown) continue;
            shown = cell;
            // The cell as the terminal gets it: with fewer colours, a change
            // may send nothing new.
            TerminalCell sent{cell.character, Sent(cell.fg), Sent(cell.bg)};
            // Must come before the next line: a block of one colour becomes a space here and then
            // loses its foreground, so both ways to ask for a solid cell compare equal.
            if (halfBlocks && sent.character == UpperHalf && sent.fg == sent.bg) sent.character = U' ';
            if (halfBlocks && sent.character == U' ') sent.fg = 0;  // a space shows no foreground
            TerminalCell& drawn = drawn_[at];
            // With 256 colours, 0x808080 and 0x818181 both become grey 244, so going from one to
            // the other ends here.
            if (sent == drawn) continue;
            // Stored before any swap below, so later comparisons do not depend on which half block
            // was written.
            drawn = sent;
            MoveTo(column, row, out);
            char32_t character = sent.character;
            std::uint32_t fg = sent.fg, bg = sent.bg;
            if (halfBlocks && character == UpperHalf) {
                // Counts the colours each form would have to set. With red on blue in force, an
                // upper block of blue over red needs two changes, the lower block none.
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
            if (setFg || setBg) {
                out += "\x1b[";
                if (setFg) AppendColour(out, fg, false);
                if (setFg && setBg) out += ';';
                if (setBg) AppendColour(out, bg, true);
                out += 'm';
            }
            // A space in half-block mode sends no foreground, so the terminal still has the old
            // one and fg_ must keep it. The background is in force after every cell written.
            if (setFg) {
                fg_ = fg;
                fgKnown_ = true;
            }
            bg_ = bg;
            bgKnown_ = true;
            // Written as it is and counted as one column, so a cell must not hold a control code.
            // After the last column atColumn_ equals columns_, and the next cell drawn is on
            // another row, which gets a full move.
            if (character < 0x80) {
                out += static_cast<char>(character);
                ++atColumn_;
            } else {
                AppendUtf8(out, character);
                const bool narrow = narrowHalfBlocks_ && (character == UpperHalf || character == LowerHalf);
                // With the column unknown but the row still known, the next cell on this row is
                // placed outright: column 5 is sent as 6G.
                atColumn_ = narrow ? atColumn_ + 1 : -1;
            }
        }
    }
}

void AppendTextScreen(const Screen& vga, const std::uint32_t* palette, std::string& out, TerminalColours colours) {
    TerminalEncoder colour;  // for its colour sequences only
    colour.SetColours(colours);
    auto blank = [&](const std::uint8_t* cell) {
        // Attribute bits 4 to 7 are the background, so a space on a colour is visible and not
        // blank. The foreground does not matter here.
        return (cell[0] == ' ' || cell[0] == 0 || cell[0] == 0xFF) && (cell[1] >> 4) == 0;
    };
    // Starts at the row above the cursor, as each line's ending moves down one: with the cursor on
    // row 5 and nothing below, rows 0 to 4 are written and the terminal's cursor lands on row 5. A
    // blank screen with the cursor on row 0 gives -1 and writes nothing.
    int lastRow = vga.CursorRow() - 1;
    for (int row = 0; row < vga.Rows(); ++row) {
        for (int column = 0; column < vga.Columns(); ++column) {
            if (!blank(vga.Text() + (row * vga.Columns() + column) * 2)) lastRow = std::max(lastRow, row);
        }
    }
    for (int row = 0; row <= lastRow; ++row) {
        const std::uint8_t* line = vga.Text() + row * vga.Columns() * 2;
        // May fall to 0: a blank row then consists of its line ending alone.
        int end = vga.Columns();
        while (end > 0 && blank(line + (end - 1) * 2)) --end;
        std::uint8_t attribute = 0xFF;
        for (int column = 0; column < end; ++column) {
            const std::uint8_t* cell = line + column * 2;
            if (cell[1] != attribute) {
                attribute = cell[1];
                // The leading 0 drops the previous attribute: going from 0x1E to 0x07, the blue
                // background goes away though no new background is sent.
                out += "\x1b[0;";
                colour.AppendSent(out, palette[attribute & 0x0F], false);
                if (attribute >> 4) {
                    out += ';';
                    colour.AppendSent(out, palette[attribute >> 4], true);
                }
                out += 'm';
            }
            AppendUtf8(out, Cp437ToUnicode(cell[0]));
        }
        out += "\x1b[0m\r\n";
    }
}

}  // namespace vpc
