// What a terminal's bytes mean to the PC: keys as set-1 make codes (the
// main block, Esc, the cursor keys), Ctrl-C and Ctrl-Z, and the answer to
// a cursor position request.  Pure code: bytes in, events out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vpc {

struct TerminalInput {
    enum class Kind { Key, Interrupt, Suspend, CursorReport };
    Kind kind = Kind::Key;
    std::uint8_t code = 0;  // Key: its make code
    bool extended = false;  // Key: sent after 0xE0
    std::string report;     // CursorReport: what came between "\x1b[" and 'R'
};

// The make code of a key a terminal sends as one plain byte, else 0.
std::uint8_t ScanCodeOfByte(unsigned char c);

// Whether `bytes` hold anything but cursor position reports; a report cut
// short is not yet anything.
bool HoldsMoreThanReports(std::string_view bytes);

class TerminalKeys {
public:
    // Appends what `bytes` mean to `out`.  An escape sequence cut short
    // waits for its end in the next bytes; one not known is skipped.
    void Decode(std::string_view bytes, std::vector<TerminalInput>& out);

private:
    std::string unfinished_;
};

}  // namespace vpc
