// ZELMOT_VIDEO=terminal: the screen drawn on the controlling terminal with
// 24-bit colours, graphics as half blocks, text as characters.  Standard
// output is left alone: it carries only the run-time error report.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/display/cp437.h"
#include "platform/host/display/displays.h"
#include "platform/host/machine/machine.h"
#include "platform/host/display/render.h"

namespace vpc {

namespace {

volatile std::sig_atomic_t Resized = 0;
void OnResize(int) { Resized = 1; }

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int OpenTty() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

// A terminal draws about 30 pictures a second at most.
constexpr std::int64_t DrawIntervalNs = 33000000;
// A terminal reports no key release: it follows the press after this many
// refreshes (about a tenth of a second).
constexpr std::uint64_t ReleaseAfter = 7;

struct Cell {
    char32_t character = U' ';
    std::uint32_t fg = 0;
    std::uint32_t bg = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// PC set-1 make codes of the keys a terminal sends as plain bytes.
std::uint8_t ScanCodeOfByte(unsigned char c) {
    static constexpr char Rows[][14] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
    static constexpr std::uint8_t First[] = {0x02, 0x10, 0x1E, 0x2C};
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; Rows[row][i] != '\0'; ++i) {
            if (Rows[row][i] == c) return static_cast<std::uint8_t>(First[row] + i);
        }
    }
    switch (c) {
        case '\r': case '\n': return 0x1C;
        case ' ': return 0x39;
        case '\t': return 0x0F;
        case 0x7F: case 0x08: return 0x0E;
        case '\\': return 0x2B;
        default: return 0;
    }
}

class TerminalDisplay : public Display {
public:
    TerminalDisplay(int fd, const termios& saved, const Settings& settings)
        : fd_(fd), saved_(saved), square_(settings.aspect == Aspect::Square) {
        struct sigaction action {};
        action.sa_handler = OnResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &action, &savedWinch_);
        Resized = 1;
        // Alternate screen, no cursor, no wrap at the right edge.
        Send("\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J");
    }

    ~TerminalDisplay() override { Restore(); }

    void Refresh(Machine& machine) override {
        if (fd_ < 0) return;
        ReadKeys(machine);
        const std::int64_t now = NowNs();
        if (now - lastDrawNs_ < DrawIntervalNs) return;
        if (Resized) {
            Resized = 0;
            Layout();
        }
        if (!watch_.Changed(machine)) return;
        lastDrawNs_ = now;
        Draw(machine);
    }

    void Finish(Machine& machine, bool normalEnd) override {
        if (fd_ < 0) return;
        Restore();
        if (normalEnd && machine.vga.InTextMode()) PrintTextScreen(machine);
        close(fd_);
        fd_ = -1;
    }

private:
    void Send(const std::string& text) {
        std::size_t done = 0;
        while (fd_ >= 0 && !broken_ && done < text.size()) {
            const ssize_t n = write(fd_, text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                broken_ = true;  // the terminal went away
            }
        }
    }

    void Restore() {
        if (restored_ || fd_ < 0) return;
        restored_ = true;
        Send("\x1b[0m\x1b[0 q\x1b[?7h\x1b[?25h\x1b[?1049l");
        tcsetattr(fd_, TCSADRAIN, &saved_);
        sigaction(SIGWINCH, &savedWinch_, nullptr);
    }

    // ---- input ----------------------------------------------------------

    void Press(Machine& machine, std::uint8_t code, bool extended = false) {
        ReleaseNow(machine);
        if (extended) machine.KeyFromHost(0xE0);
        machine.KeyFromHost(code);
        release_ = code | 0x80;
        releaseExtended_ = extended;
        releaseAt_ = machine.Refreshes() + ReleaseAfter;
    }

    void ReleaseNow(Machine& machine) {
        if (release_ == 0) return;
        if (releaseExtended_) machine.KeyFromHost(0xE0);
        machine.KeyFromHost(release_);
        release_ = 0;
    }

    void ReadKeys(Machine& machine) {
        if (release_ != 0 && machine.Refreshes() >= releaseAt_) ReleaseNow(machine);
        unsigned char bytes[64];
        const ssize_t n = read(fd_, bytes, sizeof bytes);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char c = bytes[i];
            if (c == 0x03) {
                machine.CtrlBreak();
            } else if (c == 0x1B && i + 1 < n && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
                // An escape sequence: the cursor keys mean something, the rest is skipped.
                i += 2;
                while (i < n && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
                if (i >= n) break;
                switch (bytes[i]) {
                    case 'A': Press(machine, 0x48, true); break;
                    case 'B': Press(machine, 0x50, true); break;
                    case 'C': Press(machine, 0x4D, true); break;
                    case 'D': Press(machine, 0x4B, true); break;
                    default: break;
                }
            } else if (c == 0x1B) {
                Press(machine, 0x01);
            } else if (const std::uint8_t code = ScanCodeOfByte(c)) {
                Press(machine, code);
            }
        }
    }

    // ---- drawing --------------------------------------------------------

    void Layout() {
        winsize size{};
        if (ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
            size.ws_col = 80;
            size.ws_row = 24;
        }
        columns_ = size.ws_col;
        rows_ = size.ws_row;
        shown_.assign(static_cast<std::size_t>(columns_) * rows_, Cell{});
        next_ = shown_;
        // Everything is drawn again on the cleared screen.
        Send("\x1b[0m\x1b[2J");
        fg_ = bg_ = 0xFFFFFFFFu;
        sgrReset_ = true;
        watch_.Invalidate();
    }

    void Draw(const Machine& machine) {
        std::fill(next_.begin(), next_.end(), Cell{});
        RenderIndexed(machine, false, image_);
        int cursorColumn = -1, cursorRow = -1;
        if (machine.vga.InTextMode()) {
            ComposeText(machine.vga, cursorColumn, cursorRow);
        } else {
            ComposeGraphics();
        }
        std::string out;
        int atColumn = -1, atRow = -1;
        for (int row = 0; row < rows_; ++row) {
            for (int column = 0; column < columns_; ++column) {
                const std::size_t i = static_cast<std::size_t>(row) * columns_ + column;
                if (next_[i] == shown_[i]) continue;
                const Cell& cell = next_[i];
                if (atRow != row || atColumn != column) {
                    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
                }
                SetColors(out, cell.fg, cell.bg);
                AppendUtf8(out, cell.character);
                shown_[i] = cell;
                // Characters outside ASCII may be drawn wide: place the next one anew.
                atRow = row;
                atColumn = cell.character < 0x80 ? column + 1 : -1;
            }
        }
        if (cursorRow >= 0) {
            out += "\x1b[" + std::to_string(cursorRow + 1) + ";" + std::to_string(cursorColumn + 1) +
                   "H\x1b[3 q\x1b[?25h";
        } else {
            out += "\x1b[?25l";
        }
        Send(out);
    }

    void SetColors(std::string& out, std::uint32_t fg, std::uint32_t bg) {
        char sgr[48];
        if (fg != fg_ || sgrReset_) {
            std::snprintf(sgr, sizeof sgr, "\x1b[38;2;%u;%u;%um", (fg >> 16) & 0xFF, (fg >> 8) & 0xFF, fg & 0xFF);
            out += sgr;
            fg_ = fg;
        }
        if (bg != bg_ || sgrReset_) {
            std::snprintf(sgr, sizeof sgr, "\x1b[48;2;%u;%u;%um", (bg >> 16) & 0xFF, (bg >> 8) & 0xFF, bg & 0xFF);
            out += sgr;
            bg_ = bg;
        }
        sgrReset_ = false;
    }

    // The part of a screen of `size` that fits in `room`, chosen around the cursor at `at`.
    static int Window(int size, int room, int at) {
        if (size <= room) return 0;
        const int start = at - room / 2;
        return start < 0 ? 0 : start > size - room ? size - room : start;
    }

    void ComposeText(const Vga& vga, int& cursorColumn, int& cursorRow) {
        const int columns = vga.Columns(), rows = vga.Rows();
        const int shownColumns = std::min(columns, columns_), shownRows = std::min(rows, rows_);
        const int firstColumn = Window(columns, columns_, vga.CursorColumn());
        const int firstRow = Window(rows, rows_, vga.CursorRow());
        const int left = (columns_ - shownColumns) / 2, top = (rows_ - shownRows) / 2;
        for (int row = 0; row < shownRows; ++row) {
            for (int column = 0; column < shownColumns; ++column) {
                const std::uint8_t* cell = vga.Text() + ((firstRow + row) * columns + firstColumn + column) * 2;
                Cell& out = next_[static_cast<std::size_t>(top + row) * columns_ + left + column];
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

    // Half blocks: each cell holds two pixels, the upper in the foreground.
    void ComposeGraphics() {
        const int pixelRows = rows_ * 2;
        // Terminal cells are about twice as tall as wide, so half blocks are square.
        const int aspectW = square_ ? 16 : 4, aspectH = square_ ? 10 : 3;
        int width = columns_;
        int height = width * aspectH / aspectW;
        if (height > pixelRows) {
            height = pixelRows;
            width = height * aspectW / aspectH;
        }
        if (width < 1 || height < 1) return;
        const int left = (columns_ - width) / 2;
        const int top = (pixelRows - height) / 2 & ~1;
        auto sample = [&](int x, int y) {
            // The average over the source pixels this one covers.
            const int x0 = x * 320 / width, x1 = std::max(x0 + 1, (x + 1) * 320 / width);
            const int y0 = y * 200 / height, y1 = std::max(y0 + 1, (y + 1) * 200 / height);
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
        };
        for (int y = 0; y < height; y += 2) {
            for (int x = 0; x < width; ++x) {
                Cell& out = next_[static_cast<std::size_t>((top + y) / 2) * columns_ + left + x];
                const std::uint32_t upper = sample(x, y);
                const std::uint32_t lower = y + 1 < height ? sample(x, y + 1) : 0xFF000000u;
                out.character = upper == lower ? U' ' : U'\u2580';
                out.fg = upper;
                out.bg = lower;
            }
        }
    }

    // The text screen left on the normal screen, as a DOS program's output
    // stays: rows down to the cursor's (or the last written), in colour.
    void PrintTextScreen(const Machine& machine) {
        const Vga& vga = machine.vga;
        RenderIndexed(machine, false, image_);
        auto blank = [&](const std::uint8_t* cell) {
            return (cell[0] == ' ' || cell[0] == 0 || cell[0] == 0xFF) && (cell[1] >> 4) == 0;
        };
        int lastRow = vga.CursorRow() - 1;
        for (int row = 0; row < vga.Rows(); ++row) {
            for (int column = 0; column < vga.Columns(); ++column) {
                if (!blank(vga.Text() + (row * vga.Columns() + column) * 2)) lastRow = std::max(lastRow, row);
            }
        }
        std::string out;
        for (int row = 0; row <= lastRow; ++row) {
            const std::uint8_t* line = vga.Text() + row * vga.Columns() * 2;
            int end = vga.Columns();
            while (end > 0 && blank(line + (end - 1) * 2)) --end;
            std::uint8_t attribute = 0xFF;
            for (int column = 0; column < end; ++column) {
                const std::uint8_t* cell = line + column * 2;
                if (cell[1] != attribute) {
                    attribute = cell[1];
                    const std::uint32_t fg = image_.palette[attribute & 0x0F];
                    char sgr[64];
                    std::snprintf(sgr, sizeof sgr, "\x1b[0;38;2;%u;%u;%um", (fg >> 16) & 0xFF, (fg >> 8) & 0xFF,
                                  fg & 0xFF);
                    out += sgr;
                    // A black background is left to the terminal's own.
                    if (attribute >> 4) {
                        const std::uint32_t bg = image_.palette[attribute >> 4];
                        std::snprintf(sgr, sizeof sgr, "\x1b[48;2;%u;%u;%um", (bg >> 16) & 0xFF,
                                      (bg >> 8) & 0xFF, bg & 0xFF);
                        out += sgr;
                    }
                }
                AppendUtf8(out, Cp437ToUnicode(cell[0]));
            }
            out += "\x1b[0m\r\n";
        }
        Send(out);
    }

    int fd_;
    termios saved_;
    struct sigaction savedWinch_ {};
    bool square_;
    bool restored_ = false;
    bool broken_ = false;
    std::int64_t lastDrawNs_ = 0;
    ScreenWatch watch_;
    IndexedImage image_;
    int columns_ = 0, rows_ = 0;
    std::vector<Cell> shown_, next_;
    std::uint32_t fg_ = 0, bg_ = 0;
    bool sgrReset_ = true;
    std::uint8_t release_ = 0;
    bool releaseExtended_ = false;
    std::uint64_t releaseAt_ = 0;
};

}  // namespace

bool TerminalAttached() {
    const int fd = OpenTty();
    if (fd < 0) return false;
    const bool ok = isatty(fd) && tcgetpgrp(fd) == getpgrp();
    close(fd);
    return ok;
}

std::unique_ptr<Display> OpenTerminal(const Settings& settings, std::string& why) {
    const int fd = OpenTty();
    termios saved{};
    if (fd < 0 || !isatty(fd) || tcgetattr(fd, &saved) != 0) {
        why = "no terminal to draw on (/dev/tty)";
        if (fd >= 0) close(fd);
        return nullptr;
    }
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        why = "cannot set the terminal's modes";
        close(fd);
        return nullptr;
    }
    return std::make_unique<TerminalDisplay>(fd, saved, settings);
}

}  // namespace vpc
