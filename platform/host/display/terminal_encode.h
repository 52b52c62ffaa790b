// The terminal display's pictures as bytes: a grid of cells (a character on
// two 24-bit colours) turned into the escape sequences that change what the
// terminal shows from one picture to the next, in the colours the terminal
// has.  No terminal I/O here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine/screen.h"
#include "platform/host/machine/settings.h"

namespace vpc {

// ---- colours ----------------------------------------------------------------

// The colours a terminal has, from what it says: COLORTERM, TERM, and
// whether its terminfo entry has the RGB or Tc flag.
TerminalColours ColoursOfTerminal(const char* term, const char* colorterm, bool terminfoDirect);
// Whether TERM's terminfo entry says it has 24-bit colour (its RGB or Tc).
bool TerminfoSaysDirect(const char* term);

// The nearest of xterm's 256 colours outside the first 16 (whose look is
// each terminal's own): the 6x6x6 cube and the grey ramp; and that colour.
std::uint8_t Nearest256(std::uint32_t rgb);
std::uint32_t Rgb256(std::uint8_t index);
// The nearest of the 16 ANSI colours (0 black, 1 red ... 7 white, then
// their bright forms), as the VGA shows them; and that colour.
std::uint8_t Nearest16(std::uint32_t rgb);
std::uint32_t Rgb16(std::uint8_t index);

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
    // The colours sent (24-bit until told); after Reset.
    void SetColours(TerminalColours colours);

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

    // A colour's parameters ("38;5;208"), in the colours set.
    void AppendSent(std::string& out, std::uint32_t rgb, bool background) { AppendColour(out, Sent(rgb), background); }

    int columns() const { return columns_; }
    int rows() const { return rows_; }

private:
    void MoveTo(int column, int row, std::string& out);
    // A colour as the terminal gets it: 24-bit, or the index sent (with the
    // palette in the top byte, so colours of two palettes never match).
    std::uint32_t Sent(std::uint32_t rgb);
    void AppendColour(std::string& out, std::uint32_t sent, bool background) const;

    int columns_ = 0, rows_ = 0;
    TerminalColours colours_ = TerminalColours::Direct;
    std::vector<TerminalCell> shown_;  // as asked for
    std::vector<TerminalCell> drawn_;  // as sent: colours as Sent() gives them
    // The last colours looked up among the 16 (a picture has few).
    static constexpr std::size_t CacheSize = 1024;
    std::vector<std::uint64_t> cache_;
    bool fgKnown_ = false, bgKnown_ = false;
    std::uint32_t fg_ = 0, bg_ = 0;
    int atColumn_ = -1, atRow_ = -1;  // -1: not known
    bool narrowHalfBlocks_ = false;
};

void AppendNumber(std::string& out, unsigned number);

// A text screen as a DOS program leaves it on a terminal: the rows down to
// the cursor's (or the last one written), trailing blanks cut, each cell's
// colours (16 text colours in `palette`, sent as `colours`; a black
// background is left to the terminal's own), every line ending in
// "\x1b[0m\r\n".
void AppendTextScreen(const Screen& vga, const std::uint32_t* palette, std::string& out,
                      TerminalColours colours = TerminalColours::Direct);

}  // namespace vpc
