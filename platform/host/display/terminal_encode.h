// The terminal display's pictures as bytes: a grid of cells (a character on
// two 24-bit colours) turned into the escape sequences that change what the
// terminal shows from one picture to the next.  No terminal I/O here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine/vga.h"

namespace vpc {

struct TerminalCell {
    char32_t character = U' ';
    std::uint32_t fg = 0;  // 0xAARRGGBB; the alpha is not sent
    std::uint32_t bg = 0;
    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

class TerminalEncoder {
public:
    // A grid of columns x rows on a screen just cleared with "\x1b[0m\x1b[2J":
    // every cell blank (TerminalCell{}), the colours unknown.
    void Reset(int columns, int rows);

    // Appends what turns the picture last encoded into `next` (columns x rows
    // cells, row-major): only the cells that changed, with the shortest
    // cursor moves and a colour change only where a colour differs.  When
    // `spacesNeedNoForeground`, a space is drawn in whatever foreground is
    // set (nothing shows it: no cursor is on the screen).
    void Encode(const TerminalCell* next, bool spacesNeedNoForeground, std::string& out);

    int columns() const { return columns_; }
    int rows() const { return rows_; }

private:
    void MoveTo(int column, int row, std::string& out);

    int columns_ = 0, rows_ = 0;
    std::vector<TerminalCell> shown_;
    bool fgKnown_ = false, bgKnown_ = false;
    std::uint32_t fg_ = 0, bg_ = 0;
    int atColumn_ = -1, atRow_ = -1;  // -1: not known
};

// "\x1b[38;2;R;G;Bm" and the like, from a table: no formatting per cell.
void AppendForeground(std::string& out, std::uint32_t rgb);
void AppendBackground(std::string& out, std::uint32_t rgb);
void AppendNumber(std::string& out, unsigned number);

// A text screen as a DOS program leaves it on a terminal: the rows down to
// the cursor's (or the last one written), trailing blanks cut, each cell's
// colours (16 text colours in `palette`; a black background is left to the
// terminal's own), every line ending in "\x1b[0m\r\n".
void AppendTextScreen(const Vga& vga, const std::uint32_t* palette, std::string& out);

}  // namespace vpc
