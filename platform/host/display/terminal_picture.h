// The machine's screen as a terminal shows it: text modes cell for cell
// (around the cursor when the terminal is smaller), graphics as half blocks
// at 4:3 (or square pixels), each the average of the pixels it covers,
// encoded as what changed since the last picture.  Shared by the POSIX
// terminal's display and the Windows console's; no I/O here.
#pragma once

#include <string>
#include <vector>

#include "platform/host/display/render.h"
#include "platform/host/display/terminal_encode.h"
#include "platform/host/machine/screen.h"

namespace vpc {

class TerminalPicture {
public:
    explicit TerminalPicture(bool square) : square_(square) {}

    // A terminal of columns x rows: appends the clear it starts from.
    void Layout(int columns, int rows, std::string& out);
    // Appends what turns the terminal's picture into the screen's now, and
    // places or hides the cursor; a note goes on the last row where the
    // screen leaves it free.
    void Draw(const Screen& screen, std::string& out, const char* note = nullptr);

    TerminalEncoder& encoder() { return encoder_; }

private:
    static int Window(int size, int room, int at);
    void ComposeText(const Screen& vga, int& cursorColumn, int& cursorRow);
    void PlaceGraphics();
    std::uint32_t Sample(int x, int y) const;
    void ComposeGraphics();
    void NoteOnLastRow(const char* text);

    bool square_;
    IndexedImage image_;
    int columns_ = 0, rows_ = 0;
    std::vector<TerminalCell> next_;
    struct Span {
        int first, end;
    };
    std::vector<Span> spansX_, spansY_;
    int pictureWidth_ = 0, pictureHeight_ = 0;
    TerminalEncoder encoder_;
};

}  // namespace vpc
