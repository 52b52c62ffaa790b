// ZELMOT_VIDEO=terminal: the screen drawn on the controlling terminal in
// the colours it has (24-bit, 256 or 16), graphics as half blocks, text as
// characters.  Standard output is left alone: it carries only the run-time
// error report.
//
// The terminal is the user's: it gets its modes and its normal screen back
// however the run ends (exit, signal, exception, crash), while the program
// is stopped by job control, and it never holds the machine up: output is
// written without blocking, and a picture the terminal cannot take yet
// holds back the next ones instead of waiting.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/host/machine/clock.h"
#include "platform/host/machine/code_page.h"
#include "platform/host/display/displays.h"
#include "platform/host/display/render.h"
#include "platform/host/display/screen_watch.h"
#include "platform/host/display/terminal_encode.h"
#include "platform/host/display/terminal_job_control.h"
#include "platform/host/display/terminal_keys.h"
#include "platform/host/display/terminal_picture.h"
#include "platform/host/display/terminal_restore.h"
#include "platform/host/machine/signals.h"
#include "platform/host/machine/messages.h"

namespace vpc {

namespace {

volatile std::sig_atomic_t Resized = 0;
void OnResize(int) { Resized = 1; }

int OpenTty() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

// A terminal draws about 30 pictures a second at most.
constexpr std::int64_t DrawIntervalNs = 33000000;
// How long leaving the screen may wait for a terminal that reads slowly.
constexpr std::int64_t LeaveWaitNs = 250000000;
// A terminal reports no key release: it follows the press after this many
// refreshes (about a tenth of a second).
constexpr std::uint64_t ReleaseAfter = 7;
const char EnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";  // alternate screen, no cursor, no wrap

// Writes all of `text` to a descriptor that may block, giving up at the
// deadline: a terminal that does not read never holds the program.
void WriteWithDeadline(int fd, const std::string& text, std::int64_t deadlineNs) {
    std::size_t done = 0;
    while (done < text.size()) {
        const std::int64_t left = deadlineNs - MonotonicNs();
        if (left <= 0) return;
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, MsCovering(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
        // Small pieces: a terminal that says it has room has this much.
        const ssize_t n = write(fd, text.data() + done, std::min<std::size_t>(text.size() - done, 256));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
    }
}

// The colours asked for, else those the terminal says it has.
TerminalColours ColoursFor(const Settings& settings) {
    if (settings.colours) return *settings.colours;
    const char* term = std::getenv("TERM");
    return ColoursOfTerminal(term, std::getenv("COLORTERM"), TerminfoSaysDirect(term));
}

class TerminalDisplay : public Display {
public:
    TerminalDisplay(int fd, const termios& saved, const termios& raw, const Settings& settings, const Screen& screen,
                    HostInput& input)
        : fd_(fd),
          saved_(saved),
          raw_(raw),
          screen_(screen),
          hostInput_(input),
          colours_(ColoursFor(settings)),
          picture_(settings.aspect == Aspect::Square) {
        picture_.encoder().SetColours(colours_);
        // What may fail (host memory) before anything of the host is changed.
        pending_ = EnterSequence;
        pending_ += "\x1b[0m\x1b[2J";
        // How wide does it draw a half block?  The answer (a cursor position
        // report) comes with the keys; the first picture clears the block.
        pending_ += "\x1b[H\u2580\x1b[6n";
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        ArmTerminalRestore(fd_, saved_);
        CatchTerminalEmergencies();
        CatchSignal(SIGWINCH, OnResize, SA_RESTART, &savedWinch_);
        jobs_.Catch();
        Resized = 1;
        askedWidth_ = true;
        Flush(MonotonicNs());
        // Lines written now would be lost with the alternate screen.
        HoldMessages();
    }

    ~TerminalDisplay() override {
        Restore();
        ReleaseMessages();
    }

    void Refresh() override {
        if (fd_ < 0) return;
        if (TerminalJobControl::StopPending() != 0) Stop();
        // Whoever stopped the program may have changed the terminal.
        if (TerminalJobControl::TakeContinued()) suspended_ = true;
        if (suspended_ && !Resume()) return;  // not in the foreground: draw nothing, read nothing
        ReadKeys();
        // A picture the terminal has not taken yet holds this one back.
        if (!Flush(MonotonicNs())) return;
        const std::int64_t now = MonotonicNs();
        if (now - lastDrawNs_ < DrawIntervalNs) return;
        if (Resized) {
            Resized = 0;
            Layout();
        }
        const bool changed = watch_.Changed(screen_);
        if (!changed && hostInput_.BreakPending() == breakShown_) return;
        lastDrawNs_ = now;
        Draw();
        Flush(MonotonicNs());
    }

    void Finish(bool normalEnd) override {
        if (fd_ < 0) return;
        const bool shown = !suspended_;
        if (shown && askedWidth_ && PendingSignal == 0) TakeLateAnswer();
        Restore();
        if (normalEnd && shown && screen_.InTextMode()) {
            RenderIndexed(screen_, false, image_);
            AppendTextScreen(screen_, image_.palette, pending_, colours_);
            Flush(MonotonicNs() + 2 * LeaveWaitNs);
        }
        close(fd_);
        fd_ = -1;
        // Under the credits, on the terminal that is the user's again.
        ReleaseMessages();
    }

    int InputFd() const override { return fd_ >= 0 && !suspended_ && !restored_ ? fd_ : -1; }

    // Takes in what the terminal sent without acting on it: the answer
    // about the half block is no key.
    bool InputWaiting() override {
        if (TerminalJobControl::StopPending() != 0) return true;
        if (InputFd() < 0) return false;
        FetchInput();
        return HoldsMoreThanReports(input_);
    }

private:
    // ---- output -------------------------------------------------------------

    // Sends what is pending, waiting for room until the deadline.  True when
    // all of it went (or the terminal went away).
    bool Flush(std::int64_t deadlineNs) {
        if (broken_) DropPending();
        while (sent_ < pending_.size()) {
            const ssize_t n = write(fd_, pending_.data() + sent_, pending_.size() - sent_);
            if (n > 0) {
                sent_ += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                // A background write stops the program: act on that first.
                if (TerminalJobControl::StopPending() != 0 || PendingSignal != 0) return false;
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                DropPending();  // the terminal went away
                broken_ = true;
                return true;
            }
            const std::int64_t left = deadlineNs - MonotonicNs();
            if (left <= 0) return false;
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, MsCovering(left)) == 0) return false;
        }
        pending_.clear();
        sent_ = 0;
        return true;
    }

    void DropPending() {
        // A picture cut short may end inside an escape sequence.
        if (sent_ > 0 && sent_ < pending_.size()) cut_ = true;
        pending_.clear();
        sent_ = 0;
    }

    // Back to the normal screen and the modes the run found, even from the
    // background (SIGTTOU held off for it).
    void LeaveScreen() {
        sigset_t ttou, old;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &old);
        // Pictures the terminal has not read yet are not worth waiting for:
        // dropped, here and in the terminal's queue, so that the way back
        // fits whole however slowly the terminal reads.
        // (A pseudo-terminal does not say what it held: whatever was cut
        // short is ended.)
        DropPending();
        tcflush(fd_, TCOFLUSH);
        pending_ += TerminalCancel;
        cut_ = false;
        pending_ += TerminalLeaveSequence;
        if (!Flush(MonotonicNs() + LeaveWaitNs)) DropPending();
        // Now, not after the output drains: a terminal that does not read
        // would hold the program forever.
        tcsetattr(fd_, TCSANOW, &saved_);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        DisarmTerminalRestore();
    }

    void Restore() {
        if (restored_ || fd_ < 0) return;
        restored_ = true;
        if (!suspended_) LeaveScreen();
        DisarmTerminalRestore();
        sigaction(SIGWINCH, &savedWinch_, nullptr);
        jobs_.Release();
        ReleaseTerminalEmergencies();
    }

    // ---- job control --------------------------------------------------------

    // Stopped by SIGTSTP (or a background read or write): the terminal is
    // given back, then the program stops as the signal would have stopped it.
    void Stop() {
        const int signal = TerminalJobControl::TakeStop();
        hostInput_.StopClock();
        if (!suspended_) LeaveScreen();
        suspended_ = true;
        ReleaseMessages();
        TerminalJobControl::StopNow(signal);
        hostInput_.StartClock();
    }

    // Raw modes again and everything drawn anew, once the terminal is ours.
    bool Resume() {
        // Continued only to end (kill %1): the run is about to be finished.
        if (PendingSignal != 0 || !InForeground(fd_)) return false;
        if (tcsetattr(fd_, TCSANOW, &raw_) != 0) return false;
        DropPending();
        if (cut_) pending_ += TerminalCancel;
        cut_ = false;
        pending_ += EnterSequence;
        ArmTerminalRestore(fd_, saved_);
        suspended_ = false;
        HoldMessages();
        Layout();
        lastDrawNs_ = 0;
        return true;
    }

    // ---- input --------------------------------------------------------------

    // A short run may end before the terminal answered about the half
    // block: the answer is taken here, not left for the shell to read.
    void TakeLateAnswer() {
        if (input_.find('R') != std::string::npos) return;  // taken in already
        const std::int64_t end = MonotonicNs() + 100 * NsPerMs;
        unsigned char byte = 0;
        for (std::int64_t left = end - MonotonicNs(); left > 0; left = end - MonotonicNs()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, MsCovering(left)) <= 0) return;
            while (read(fd_, &byte, 1) == 1) {
                if (byte == 'R') return;
            }
        }
    }

    void Press(std::uint8_t code, bool extended = false) {
        ReleaseNow();
        if (extended) hostInput_.KeyFromHost(0xE0);
        hostInput_.KeyFromHost(code);
        release_ = code | 0x80;
        releaseExtended_ = extended;
        releaseAt_ = screen_.Refreshes() + ReleaseAfter;
    }

    void ReleaseNow() {
        if (release_ == 0) return;
        if (releaseExtended_) hostInput_.KeyFromHost(0xE0);
        hostInput_.KeyFromHost(release_);
        release_ = 0;
    }

    // What the terminal sent since, after what was taken in already.
    void FetchInput() {
        char bytes[64];
        for (ssize_t n; input_.size() < 4096 && (n = read(fd_, bytes, sizeof bytes)) > 0;) {
            input_.append(bytes, static_cast<std::size_t>(n));
        }
    }

    void ReadKeys() {
        if (release_ != 0 && screen_.Refreshes() >= releaseAt_) ReleaseNow();
        FetchInput();
        if (input_.empty()) return;
        decoded_.clear();
        keys_.Decode(input_, decoded_);
        input_.clear();
        for (const TerminalInput& in : decoded_) {
            switch (in.kind) {
                case TerminalInput::Kind::Interrupt:
                    // The first is Ctrl-Break, acted on at the next console
                    // output; a second before that ends the run at once.
                    if (++interrupts_ > 1) hostInput_.PowerOff();
                    hostInput_.CtrlBreak();
                    break;
                case TerminalInput::Kind::Suspend: TerminalJobControl::AskStop(); break;
                case TerminalInput::Kind::CursorReport:
                    // The answer about the half block's width.
                    if (askedWidth_) {
                        askedWidth_ = false;
                        picture_.encoder().SetHalfBlocksNarrow(in.report == "1;2");
                    }
                    break;
                case TerminalInput::Kind::Key: Press(in.code, in.extended); break;
            }
        }
    }

    // ---- drawing ------------------------------------------------------------

    void Layout() {
        winsize size{};
        if (ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
            size.ws_col = 80;
            size.ws_row = 24;
        }
        picture_.Layout(size.ws_col, size.ws_row, pending_);
        watch_.Invalidate();
    }

    void Draw() {
        breakShown_ = hostInput_.BreakPending();
        picture_.Draw(screen_, pending_, breakShown_ ? "Ctrl-Break pending" : nullptr);
    }

    int fd_;
    termios saved_, raw_;
    struct sigaction savedWinch_ {};
    TerminalJobControl jobs_;
    bool restored_ = false;
    bool broken_ = false;
    bool suspended_ = false;  // the terminal given back: stopped, or in the background
    bool cut_ = false;
    std::string pending_;  // bytes for the terminal, sent from sent_ on
    std::size_t sent_ = 0;
    std::int64_t lastDrawNs_ = 0;
    const Screen& screen_;
    HostInput& hostInput_;
    TerminalColours colours_;
    ScreenWatch watch_;
    IndexedImage image_;
    TerminalPicture picture_;
    int interrupts_ = 0;
    bool breakShown_ = false;  // the last picture says a Ctrl-Break is pending
    std::string input_;        // read from the terminal, not acted on yet
    TerminalKeys keys_;
    std::vector<TerminalInput> decoded_;
    bool askedWidth_ = false;
    std::uint8_t release_ = 0;
    bool releaseExtended_ = false;
    std::uint64_t releaseAt_ = 0;
};

}  // namespace

bool TerminalAttached() {
    const int fd = OpenTty();
    if (fd < 0) return false;
    const bool ok = isatty(fd) && InForeground(fd);
    close(fd);
    return ok;
}

bool TerminalCanShow(std::string& why) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        why = "TERM is not set";
        return false;
    }
    if (std::strcmp(term, "dumb") == 0) {
        why = "TERM=dumb";
        return false;
    }
    return true;
}

std::unique_ptr<Display> OpenTerminal(const Settings& settings, const Screen& screen, HostInput& input,
                                      std::string& why) {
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
    try {
        return std::make_unique<TerminalDisplay>(fd, saved, raw, settings, screen, input);
    } catch (const std::bad_alloc&) {
        // The host's memory ran out: the terminal as it was, then the way out.
        tcsetattr(fd, TCSANOW, &saved);
        close(fd);
        throw;
    }
}

void LeaveTextScreen(int fd, const Settings& settings, const Screen& screen) {
    std::string unused;
    if (!isatty(fd) || !TerminalCanShow(unused) || !screen.InTextMode()) return;
    static IndexedImage image;  // one thread; too big for the stack
    RenderIndexed(screen, false, image);
    std::string out;
    AppendTextScreen(screen, image.palette, out, ColoursFor(settings));
    WriteWithDeadline(fd, out, MonotonicNs() + 2 * LeaveWaitNs);
}

}  // namespace vpc
