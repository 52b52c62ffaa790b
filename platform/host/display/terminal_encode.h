// The terminal display's pictures as bytes: a grid of cells (a character on
// two 24-bit colours) turned into the escape sequences that change what the
// terminal shows from one picture to the next.  No terminal I/O here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine/screen.h"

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
    // `halfBlocks`, the cells are pixel pairs (no cursor on the screen): a
    // space shows only its background, so it takes whatever foreground is
    // set, and an upper half block (upper pixel in the foreground) may be
    // drawn as a lower one with the colours swapped when that changes fewer
    // colours.
    void Encode(const TerminalCell* next, bool halfBlocks, std::string& out);

    // The terminal draws the half blocks one column wide (it said so): the
    // cursor's column is known after one.  Until then it is placed anew.
    void SetHalfBlocksNarrow(bool narrow) { narrowHalfBlocks_ = narrow; }

    int columns() const { return columns_; }
    int rows() const { return rows_; }

private:
    void MoveTo(int column, int row, std::string& out);

    int columns_ = 0, rows_ = 0;
    std::vector<TerminalCell> shown_;
    bool fgKnown_ = false, bgKnown_ = false;
    std::uint32_t fg_ = 0, bg_ = 0;
    int atColumn_ = -1, atRow_ = -1;  // -1: not known
    bool narrowHalfBlocks_ = false;
};

// "\x1b[38;2;R;G;Bm" and the like, from a table: no formatting per cell.
void AppendForeground(std::string& out, std::uint32_t rgb);
void AppendBackground(std::string& out, std::uint32_t rgb);
void AppendNumber(std::string& out, unsigned number);

// A text screen as a DOS program leaves it on a terminal: the rows down to
// the cursor's (or the last one written), trailing blanks cut, each cell's
// colours (16 text colours in `palette`; a black background is left to the
// terminal's own), every line ending in "\x1b[0m\r\n".
void AppendTextScreen(const Screen& vga, const std::uint32_t* palette, std::string& out);

}  // namespace vpc
