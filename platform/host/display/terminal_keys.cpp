/*
 * Decodes the bytes a terminal sends into key presses, interrupt and suspend requests and cursor
 * reports. Decode puts the bytes held back last time before the new ones, walks them once and
 * appends the results in order. A sequence cut off at the end waits in unfinished_ for the next
 * call, and bytes with no meaning here are dropped.
 */
#include "platform/host/display/terminal_keys.h"

namespace vpc {

namespace {

// Longer than any sequence a terminal sends for a key: past this the bytes
// held back are no sequence at all.
constexpr std::size_t LongestSequence = 64;

// Digits and semicolons lie below this range, but [ lies inside it, so the two opening bytes must
// be passed before looking for the end.
bool IsFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

TerminalInput Key(std::uint8_t code, bool extended = false) {
    TerminalInput input;
    input.code = code;
    input.extended = extended;
    return input;
}

TerminalInput Of(TerminalInput::Kind kind) {
    TerminalInput input;
    input.kind = kind;
    return input;
}

}  // namespace

// PC set-1 make codes of the keys a terminal sends as plain bytes.
std::uint8_t ScanCodeOfByte(unsigned char c) {
    // Keys in a row have consecutive codes: e is at place 2 of the second row, so 0x10 + 2 = 0x12.
    static constexpr char Rows[][14] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
    static constexpr std::uint8_t First[] = {0x02, 0x10, 0x1E, 0x2C};
    // Letters lose their case and the code says nothing of Shift; a shifted sign such as ! is not
    // in the rows and gives 0.
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; Rows[row][i] != '\0'; ++i) {
            if (Rows[row][i] == c) return static_cast<std::uint8_t>(First[row] + i);
        }
    }
    switch (c) {
        case '\r':
        case '\n': return 0x1C;
        case ' ': return 0x39;
        case '\t': return 0x0F;
        case 0x7F:
        case 0x08: return 0x0E;
        case '\\': return 0x2B;
        default: return 0;
    }
}

bool HoldsMoreThanReports(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // An escape at the very end counts as more, as it may be the Escape key.
        if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') return true;
        std::size_t end = i + 2;
        while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
        if (end >= bytes.size()) return false;  // the rest is still to come
        if (bytes[end] != 'R') return true;
        i = end;
    }
    return false;
}

void TerminalKeys::Decode(std::string_view more, std::vector<TerminalInput>& out) {
    std::string taken = std::move(unfinished_);
    // A moved-from string may hold anything, so it is emptied explicitly.
    unfinished_.clear();
    taken.append(more);
    const auto* bytes = reinterpret_cast<const unsigned char*>(taken.data());
    const std::size_t n = taken.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = bytes[i];
        if (c == 0x03) {
            out.push_back(Of(TerminalInput::Kind::Interrupt));
        } else if (c == 0x1A) {
            out.push_back(Of(TerminalInput::Kind::Suspend));
        } else if (c == 0x1B && i + 1 < n && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
            // An escape sequence: the cursor keys mean something, and the
            // cursor position report; the rest is skipped.
            const std::size_t start = i;
            i += 2;
            const std::size_t parameters = i;
            while (i < n && !IsFinal(bytes[i])) ++i;
            if (i >= n) {
                // Kept from its escape on, so the next call reads it again from the start; beyond
                // the limit it is dropped.
                if (n - start <= LongestSequence) unfinished_ = taken.substr(start);
                break;
            }
            switch (bytes[i]) {
                case 'R': {
                    TerminalInput report = Of(TerminalInput::Kind::CursorReport);
                    // The text between the opening and the R, such as 12;40, left unparsed.
                    report.report = taken.substr(parameters, i - parameters);
                    out.push_back(std::move(report));
                    break;
                }
                case 'A': out.push_back(Key(0x48, true)); break;
                case 'B': out.push_back(Key(0x50, true)); break;
                case 'C': out.push_back(Key(0x4D, true)); break;
                case 'D': out.push_back(Key(0x4B, true)); break;
                default: break;
            }
        } else if (c == 0x1B) {
            // An escape that ends the bytes is a key press at once: held back, it would wait for
            // the next byte to arrive.
            out.push_back(Key(0x01));
        } else if (const std::uint8_t code = ScanCodeOfByte(c)) {
            out.push_back(Key(code));
        }
    }
}

}  // namespace vpc
