// ZELMOT_VIDEO=terminal on Windows: the console (conhost, Windows Terminal)
// drawn with VT sequences and half blocks by the same picture code as the
// POSIX terminal's.  Keys come as console input records, which carry the
// PC scan codes; Ctrl-C and Ctrl-Break reach the console handler
// (signals_win32.cpp) as the PC's Ctrl-Break.  The console's modes and
// code page are put back on every way out the run takes.
#include <windows.h>

#include <string>

#include "hostfiles/wide.h"

#include "platform/host/display/displays.h"
#include "platform/host/display/render.h"
#include "platform/host/display/screen_watch.h"
#include "platform/host/display/terminal_encode.h"
#include "platform/host/display/terminal_picture.h"
#include "platform/host/machine/clock.h"
#include "platform/host/machine/messages.h"

namespace vpc {

namespace {

// Debian's mingw headers have these, older ones may not.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef DISABLE_NEWLINE_AUTO_RETURN
#define DISABLE_NEWLINE_AUTO_RETURN 0x0008
#endif

constexpr std::int64_t DrawIntervalNs = 33000000;  // about 30 pictures a second
// A console under a terminal (wine's, a remote one) lets a key go as it
// is pressed: the release waits this many refreshes (about a tenth of a
// second), so that the intro, which looks at the key as it is now, sees it.
constexpr std::uint64_t ReleaseAfter = 7;
const char EnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";  // alternate screen, no cursor, no wrap
const char LeaveSequence[] = "\x1b[0m\x1b[0 q\x1b[?7h\x1b[?25h\x1b[?1049l";

HANDLE OpenConsole(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

void WriteAll(HANDLE out, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const std::size_t left = text.size() - done;
        DWORD wrote = 0;
        if (!WriteFile(out, text.data() + done, left > 65536 ? 65536 : static_cast<DWORD>(left), &wrote, nullptr) ||
            wrote == 0) {
            return;
        }
        done += wrote;
    }
}

// Text for the console to keep, as UTF-16: a console that keeps its own
// copy of the screen (wine's) counts its columns right that way.
void WriteText(HANDLE out, const std::string& text) {
    const std::wstring wide = hostfiles::Wide(text);
    for (std::size_t done = 0; done < wide.size();) {
        const std::size_t left = wide.size() - done;
        DWORD wrote = 0;
        if (!WriteConsoleW(out, wide.data() + done, left > 16384 ? 16384 : static_cast<DWORD>(left), &wrote, nullptr) ||
            wrote == 0) {
            return;
        }
        done += wrote;
    }
}

// The console as found, to be put back: its modes and code page.
struct ConsoleModes {
    DWORD input = 0, output = 0;
    UINT codePage = 0;
    bool Take(HANDLE in, HANDLE out) {
        codePage = GetConsoleOutputCP();
        return GetConsoleMode(out, &output) && (in == INVALID_HANDLE_VALUE || GetConsoleMode(in, &input));
    }
    void Restore(HANDLE in, HANDLE out) const {
        if (in != INVALID_HANDLE_VALUE) SetConsoleMode(in, input);
        SetConsoleMode(out, output);
        SetConsoleOutputCP(codePage);
    }
};

// UTF-8 and VT sequences on out; false when the console has no VT.
bool EnableVt(HANDLE out, const ConsoleModes& found) {
    if (!SetConsoleMode(out, found.output | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                 DISABLE_NEWLINE_AUTO_RETURN)) {
        return false;
    }
    SetConsoleOutputCP(CP_UTF8);
    return true;
}

class ConsoleDisplay : public Display {
public:
    ConsoleDisplay(HANDLE in, HANDLE out, const ConsoleModes& found, const Settings& settings, const Screen& screen,
                   HostInput& input)
        : in_(in),
          out_(out),
          found_(found),
          screen_(screen),
          input_(input),
          picture_(settings.aspect == Aspect::Square),
          colours_(settings.colours ? *settings.colours : TerminalColours::Direct) {
        // Windows' consoles take 24-bit colour unless told otherwise.
        picture_.encoder().SetColours(colours_);
        pending_ = EnterSequence;
        HoldMessages();
        Layout();
        Send();
    }
    ~ConsoleDisplay() override { Restore(); }

    void Refresh() override {
        if (restored_) return;
        ReadKeys();
        if (release_ != 0 && screen_.Refreshes() >= releaseAt_) ReleaseNow();
        const std::int64_t now = MonotonicNs();
        if (now - lastDrawNs_ < DrawIntervalNs) return;
        if (const auto [columns, rows] = Size(); columns != columns_ || rows != rows_) Layout();
        const bool changed = watch_.Changed(screen_);
        if (!changed && input_.BreakPending() == breakShown_) return;
        lastDrawNs_ = now;
        breakShown_ = input_.BreakPending();
        picture_.Draw(screen_, pending_, breakShown_ ? "Ctrl-Break pending" : nullptr);
        Send();
    }

    void Finish(bool normalEnd) override {
        if (restored_) return;
        Restore();
        // A DOS program's last text screen stays on the console.
        if (normalEnd && screen_.InTextMode() && EnableVt(out_, found_)) {
            RenderIndexed(screen_, false, image_);
            std::string text;
            AppendTextScreen(screen_, image_.palette, text, colours_);
            WriteText(out_, text);
            found_.Restore(in_, out_);
        }
        CloseHandle(in_);
        CloseHandle(out_);
        ReleaseMessages();
    }

private:
    std::pair<int, int> Size() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(out_, &info)) return {80, 25};
        return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
    }

    void Layout() {
        const auto [columns, rows] = Size();
        columns_ = columns;
        rows_ = rows;
        picture_.Layout(columns, rows, pending_);
        watch_.Invalidate();
    }

    void Send() {
        WriteAll(out_, pending_);
        pending_.clear();
    }

    void ReadKeys() {
        DWORD waiting = 0;
        // The wait looks at the console's input (wine's counts none before).
        while (WaitForSingleObject(in_, 0) == WAIT_OBJECT_0 && GetNumberOfConsoleInputEvents(in_, &waiting) &&
               waiting > 0) {
            INPUT_RECORD records[64];
            DWORD got = 0;
            if (!ReadConsoleInputW(in_, records, waiting < 64 ? waiting : 64, &got) || got == 0) return;
            for (DWORD i = 0; i < got; ++i) {
                if (records[i].EventType != KEY_EVENT) continue;
                const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
                // A console that passes Ctrl-C on as a key (wine's under a
                // terminal) rather than to the handler: the same Ctrl-Break.
                if (key.bKeyDown && (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0 &&
                    (key.wVirtualKeyCode == 'C' || key.wVirtualKeyCode == VK_CANCEL)) {
                    input_.CtrlBreak();
                }
                const auto code = static_cast<std::uint8_t>(key.wVirtualScanCode & 0x7F);
                if (code == 0) continue;
                const bool extended = (key.dwControlKeyState & ENHANCED_KEY) != 0;
                const int times = key.bKeyDown && key.wRepeatCount > 1 ? key.wRepeatCount : 1;
                if (!key.bKeyDown) {
                    if (code == (release_ & 0x7F) && extended == releaseExtended_) {
                        releaseDue_ = true;  // when the press has been seen long enough
                    } else {
                        Send(code | 0x80, extended);
                    }
                    continue;
                }
                if (release_ != 0) ReleaseNow();
                for (int n = 0; n < times; ++n) Send(code, extended);
                release_ = code | 0x80;
                releaseExtended_ = extended;
                releaseDue_ = false;
                releaseAt_ = screen_.Refreshes() + ReleaseAfter;
            }
        }
    }

    void Send(int code, bool extended) {
        if (extended) input_.KeyFromHost(0xE0);
        input_.KeyFromHost(static_cast<std::uint8_t>(code));
    }

    // The pending release, once it is due (a key held on gives its own).
    void ReleaseNow() {
        if (!releaseDue_ && screen_.Refreshes() < releaseAt_) return;
        if (releaseDue_) Send(release_, releaseExtended_);
        release_ = 0;
        releaseDue_ = false;
    }

    void Restore() {
        if (restored_) return;
        restored_ = true;
        pending_ += LeaveSequence;
        Send();
        found_.Restore(in_, out_);
    }

    HANDLE in_, out_;
    ConsoleModes found_;
    const Screen& screen_;
    HostInput& input_;
    TerminalPicture picture_;
    TerminalColours colours_;
    bool breakShown_ = false;  // the last picture says a Ctrl-Break is pending
    ScreenWatch watch_;
    IndexedImage image_;
    std::string pending_;
    int columns_ = 0, rows_ = 0;
    std::int64_t lastDrawNs_ = 0;
    bool restored_ = false;
    std::uint8_t release_ = 0;  // the break code waiting, 0: none
    bool releaseExtended_ = false;
    bool releaseDue_ = false;  // the console let the key go
    std::uint64_t releaseAt_ = 0;
};

}  // namespace

bool TerminalAttached() {
    const HANDLE out = OpenConsole(L"CONOUT$");
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    const bool console = GetConsoleMode(out, &mode) != 0;
    CloseHandle(out);
    return console;
}

bool TerminalCanShow(std::string& why) {
    const HANDLE out = OpenConsole(L"CONOUT$");
    ConsoleModes found;
    bool vt = false;
    if (out != INVALID_HANDLE_VALUE && found.Take(INVALID_HANDLE_VALUE, out)) {
        vt = EnableVt(out, found);
        found.Restore(INVALID_HANDLE_VALUE, out);
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!vt) why = "this console takes no VT sequences (Windows 10 or later has them)";
    return vt;
}

std::unique_ptr<Display> OpenTerminal(const Settings& settings, const Screen& screen, HostInput& input,
                                      std::string& why) {
    const HANDLE out = OpenConsole(L"CONOUT$");
    const HANDLE in = OpenConsole(L"CONIN$");
    ConsoleModes found;
    if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE || !found.Take(in, out)) {
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        why = "no console";
        return nullptr;
    }
    if (!EnableVt(out, found)) {
        found.Restore(in, out);
        CloseHandle(out);
        CloseHandle(in);
        why = "this console takes no VT sequences (Windows 10 or later has them)";
        return nullptr;
    }
    // Keys one at a time, unechoed; Ctrl-C still to the console handler.
    SetConsoleMode(in, (found.input | ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS) &
                           ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_QUICK_EDIT_MODE));
    return std::make_unique<ConsoleDisplay>(in, out, found, settings, screen, input);
}

void LeaveTextScreen(int fd, const Settings& settings, const Screen& screen) {
    if (fd != 2 || !screen.InTextMode()) return;
    const HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    ConsoleModes found;
    if (out == INVALID_HANDLE_VALUE || !found.Take(INVALID_HANDLE_VALUE, out)) return;
    if (EnableVt(out, found)) {
        static IndexedImage image;  // one thread; too big for the stack
        RenderIndexed(screen, false, image);
        std::string text;
        AppendTextScreen(screen, image.palette, text, settings.colours ? *settings.colours : TerminalColours::Direct);
        WriteText(out, text);
    }
    found.Restore(INVALID_HANDLE_VALUE, out);
}

}  // namespace vpc
