#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <utmp.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>

#include "display_test_util.h"

namespace {

using display_test::NowMs;

// A job-control shell in miniature, as the session leader of the
// terminal: runs the probe as a job in the foreground, and when the job
// stops takes the terminal back in the modes it had (as bash does), reports
// 's' and waits for 'c' (fg) to give it back and continue the job.  Ends as
// the job ended.
[[noreturn]] void RunAsJob(const std::vector<std::string>& env, int report, int control) {
    std::signal(SIGTTOU, SIG_IGN);
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        std::signal(SIGTTOU, SIG_DFL);
        close(report);
        close(control);
        display_test::ExecProbe(env);
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    (void)!write(report, &job, sizeof job);
    while (true) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) != job) _exit(126);
        if (WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
            tcsetattr(STDIN_FILENO, TCSANOW, &modes);
            (void)!write(report, "s", 1);
            char c = 0;
            if (read(control, &c, 1) != 1) _exit(125);
            tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
            continue;
        }
        if (WIFSIGNALED(status)) {
            std::signal(WTERMSIG(status), SIG_DFL);
            kill(getpid(), WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
    }
}

struct RunOptions {
    std::vector<std::string> unset;  // environment variables the probe does not get
    bool asJob = false;              // under the miniature shell
    bool stderrToPipe = false;       // with standard output, not on the terminal
};
const RunOptions AsJob = [] {
    RunOptions options;
    options.asJob = true;
    return options;
}();

// The probe on a pseudo-terminal of its own, its standard output in a pipe.
class TerminalRun {
public:
    TerminalRun(const std::vector<std::string>& settings, int columns, int rows, const RunOptions& options = {}) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        int out[2], report[2], control[2];
        if (pipe(out) != 0 || pipe(report) != 0 || pipe(control) != 0) return;
        auto env = display_test::ProbeEnvironment({});
        for (const std::string& name : options.unset) {
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        }
        for (const std::string& s : settings) env.push_back(s);  // after the removals
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        // The terminal as the shell left it, to compare with at the end: read
        // before the program exists, which makes it raw as soon as it starts.
        tcgetattr(slave_, &before_);
        child_ = fork();
        if (child_ == 0) {
            close(master_);
            if (login_tty(slave_) != 0) _exit(125);
            dup2(out[1], STDOUT_FILENO);
            if (options.stderrToPipe) dup2(out[1], STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            close(report[0]);
            close(control[1]);
            if (options.asJob) RunAsJob(env, report[1], control[0]);
            display_test::ExecProbe(env);
        }
        close(out[1]);
        close(report[1]);
        close(control[0]);
        stdout_ = out[0];
        report_ = report[0];
        control_ = control[1];
        if (options.asJob && read(report_, &job_, sizeof job_) != sizeof job_) job_ = -1;
    }
    ~TerminalRun() {
        if (job_ > 0 && !exited_) kill(-job_, SIGKILL);
        if (child_ > 0 && !exited_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        for (int fd : {master_, slave_, stdout_, report_, control_}) {
            if (fd >= 0) close(fd);
        }
    }
    bool started() const { return child_ > 0 && master_ >= 0; }

    // Reads what the program draws until `text` shows up or time runs out.
    bool ReadUntil(const std::string& text, int timeoutMs = 60000) {
        const std::int64_t end = NowMs() + timeoutMs;
        while (screen_.find(text, seen_) == std::string::npos) {
            const std::int64_t left = end - NowMs();
            if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
        }
        seen_ = screen_.find(text, seen_) + text.size();
        return true;
    }

    void Type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }

    // Waits for the end, reading the rest of the output.
    int Wait() {
        const std::int64_t end = NowMs() + 60000;
        int status = -1;
        while (NowMs() < end) {
            ReadSome(50);
            if (waitpid(child_, &status, WNOHANG) == child_) {
                exited_ = true;
                while (ReadSome(100)) {
                }
                return status;
            }
        }
        return -1;
    }

    std::string StandardOutput() {
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(stdout_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    void Resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
    }

    // Never to "process -1", which is every process.
    void Signal(int signal) {
        if (child_ > 0) kill(child_, signal);
    }
    void SignalJob(int signal) {
        if (job_ > 0) kill(job_, signal);
    }

    // The miniature shell's word that the job stopped, reading the terminal meanwhile.
    bool WaitUntilStopped(int timeoutMs = 60000) {
        const std::int64_t end = NowMs() + timeoutMs;
        while (NowMs() < end) {
            pollfd p{report_, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) {
                char c = 0;
                if (read(report_, &c, 1) != 1 || c != 's') return false;
                while (ReadSome(100)) {
                }
                return true;
            }
            ReadSome(20);
        }
        return false;
    }
    void Continue() { (void)!write(control_, "c", 1); }

    // Waits for the end without reading the terminal: a terminal that does not read.
    int WaitWithoutReading(int timeoutMs) {
        const std::int64_t end = NowMs() + timeoutMs;
        int status = -1;
        while (NowMs() < end) {
            if (waitpid(child_, &status, WNOHANG) == child_) {
                exited_ = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // Bytes the program wrote that the terminal has not read.
    int Unread() const {
        int n = 0;
        return ioctl(master_, FIONREAD, &n) == 0 ? n : -1;
    }
    const std::string& screen() const { return screen_; }
    const termios& before() const { return before_; }
    termios Now() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }

private:
    bool ReadSome(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[65536];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t child_ = -1, job_ = -1;
    int master_ = -1, slave_ = -1, stdout_ = -1, report_ = -1, control_ = -1;
    bool exited_ = false;
    termios before_{};
    std::string screen_;
    std::size_t seen_ = 0;
};

const std::string EnterAlternate = "\x1b[?1049h";
const std::string LeaveAlternate = "\x1b[?1049l";
const std::string HalfBlock = "\u2580";

TEST(TerminalDisplay, PlaysUntilEscThenLeavesTheCreditsAndRestoresTheTerminal) {
    TerminalRun run({"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max", "COLORTERM=truecolor"}, 100, 30);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.ReadUntil(EnterAlternate));
    ASSERT_TRUE(run.ReadUntil("Creating connection")) << "the loading text as characters";
    ASSERT_TRUE(run.ReadUntil(HalfBlock)) << "graphics as half blocks";
    ASSERT_TRUE(run.ReadUntil("\x1b[38;2;")) << "in 24-bit colour";
    run.Type("\x1b");
    const int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string& screen = run.screen();
    const std::size_t leave = screen.rfind(LeaveAlternate);
    ASSERT_NE(leave, std::string::npos);
    const std::string after = screen.substr(leave);
    EXPECT_NE(after.find("\u250c\u2500\u2500"), std::string::npos) << "the credits' box, CP437 as UTF-8";
    EXPECT_NE(after.find("UFO:s are here!"), std::string::npos);
    EXPECT_NE(after.find("\x1b[0;38;2;85;255;255m"), std::string::npos) << "light cyan";
    EXPECT_EQ(after.find(HalfBlock), std::string::npos);
    // Cursor back, wrapping back, modes back.
    const std::string before = screen.substr(0, leave);
    EXPECT_NE(before.rfind("\x1b[?25h"), std::string::npos);
    EXPECT_NE(before.rfind("\x1b[?7h"), std::string::npos);
    const termios now = run.Now();
    EXPECT_EQ(now.c_lflag, run.before().c_lflag);
    EXPECT_EQ(now.c_iflag, run.before().c_iflag);
    EXPECT_EQ(now.c_oflag, run.before().c_oflag);
    EXPECT_EQ(run.StandardOutput(), "") << "standard output carries only the error report";
}

// Esc and another key in one read: the intro still sees the Esc, held until
// it looked, and the run ends (its speed the period's, so not by itself).
TEST(TerminalDisplay, KeysTypedTogetherAreEachSeen) {
    TerminalRun run({"ZELMOT_VIDEO=terminal"}, 100, 30);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.ReadUntil(HalfBlock));
    run.Type(
        "\x1b"
        "a");
    const int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The first Ctrl-C waits for the intro's next console output; meanwhile the
// row below the picture says so.  A second ends the run.
TEST(TerminalDisplay, APendingCtrlBreakIsToldOnTheLastRow) {
    TerminalRun run({"ZELMOT_VIDEO=terminal"}, 100, 40);  // the picture leaves row 40 free
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.ReadUntil(HalfBlock));  // the question about its width
    ASSERT_TRUE(run.ReadUntil(HalfBlock));  // the picture
    run.Type("\x03");
    ASSERT_TRUE(run.ReadUntil("Ctrl-Break"));
    const std::size_t note = run.screen().rfind("Ctrl-Break");
    const std::size_t row = run.screen().rfind("\x1b[40H", note);
    ASSERT_NE(row, std::string::npos);
    EXPECT_EQ(run.screen().substr(row + 5, note - row - 5).find_first_not_of("\x1b[0123456789;m"), std::string::npos)
        << "at the start of the last row, only colours in between";
    ASSERT_TRUE(run.ReadUntil("pending"));
    run.Type("\x03");
    const int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
}

TEST(TerminalDisplay, RestoresTheTerminalOnEveryOtherWayOut) {
    struct Case {
        const char* name;
        const char* typed;  // after the first picture
        int signal;         // sent after the first picture, 0 for none
        bool credits;       // left on the normal screen
    };
    const Case cases[] = {
        // Ctrl-Break acts at the next console output: the credits' first.
        {"Ctrl-C", "\x1b\x03", 0, false},
        {"SIGTERM", "", SIGTERM, false},
        {"SIGHUP", "", SIGHUP, false},
        // The first Ctrl-C waits for console output, which only the credits
        // would bring; a second does not wait.
        {"a second Ctrl-C", "\x03\x03", 0, false},
    };
    for (const Case& c : cases) {
        TerminalRun run({"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max"}, 80, 25);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.ReadUntil(HalfBlock)) << c.name;
        run.Type(c.typed);
        if (c.signal) run.Signal(c.signal);
        const int status = run.Wait();
        if (c.signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name << " " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << c.name << " " << status;
        }
        const std::size_t leave = run.screen().rfind(LeaveAlternate);
        ASSERT_NE(leave, std::string::npos) << c.name;
        EXPECT_EQ(run.screen().find("UFO:s", leave) != std::string::npos, c.credits) << c.name;
        EXPECT_EQ(run.Now().c_lflag, run.before().c_lflag) << c.name;
        EXPECT_EQ(run.StandardOutput(), "") << c.name;
    }
}

TEST(TerminalDisplay, FollowsResizesKeeping4To3) {
    TerminalRun run({"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max"}, 80, 25);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.ReadUntil(HalfBlock));
    // 80 x 25 cells hold 66 x 50 half-block pixels of 4:3: 25 rows, from column 8.
    ASSERT_TRUE(run.ReadUntil("\x1b[25;8H"));
    run.Resize(160, 50);
    // 160 x 100 pixels is 4:3 at 133 x 100: rows 1-50 from column 14, after a clear.
    ASSERT_TRUE(run.ReadUntil("\x1b[2J"));
    ASSERT_TRUE(run.ReadUntil("\x1b[50;14H"));
    run.Type("\x1b");
    EXPECT_TRUE(WIFEXITED(run.Wait()));
}

// The terminal holds the probe's last word on exit: the normal screen and
// the modes it was found in.
void ExpectRestored(TerminalRun& run, const char* name) {
    const std::size_t enter = run.screen().rfind(EnterAlternate);
    EXPECT_NE(run.screen().find(LeaveAlternate, enter == std::string::npos ? 0 : enter), std::string::npos) << name;
    const termios now = run.Now();
    EXPECT_EQ(now.c_lflag, run.before().c_lflag) << name;
    EXPECT_EQ(now.c_iflag, run.before().c_iflag) << name;
    EXPECT_EQ(now.c_oflag, run.before().c_oflag) << name;
}

TEST(TerminalDisplay, StoppedItGivesTheTerminalBackAndContinuedItTakesItAgain) {
    struct Case {
        const char* name;
        int signal;         // sent to the job
        const char* typed;  // or typed on the terminal
    };
    const Case cases[] = {
        {"SIGTSTP", SIGTSTP, ""},
        {"SIGTTIN", SIGTTIN, ""},
        {"Ctrl-Z", 0, "\x1a"},
    };
    for (const Case& c : cases) {
        TerminalRun run({"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max"}, 80, 25, AsJob);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.ReadUntil(HalfBlock)) << c.name;
        const std::size_t beforeStop = run.screen().size();
        if (c.signal) run.SignalJob(c.signal);
        run.Type(c.typed);
        ASSERT_TRUE(run.WaitUntilStopped()) << c.name;
        // While stopped: the normal screen, the cursor shown.
        const std::string stopping = run.screen().substr(beforeStop);
        const std::size_t leave = stopping.rfind(LeaveAlternate);
        ASSERT_NE(leave, std::string::npos) << c.name;
        EXPECT_NE(stopping.rfind("\x1b[?25h", leave), std::string::npos) << c.name;

        // The shell has put the terminal in its own modes: continued, the
        // probe makes it raw again (or Esc would never arrive) and draws
        // everything anew.
        run.Continue();
        ASSERT_TRUE(run.ReadUntil(EnterAlternate)) << c.name;
        ASSERT_TRUE(run.ReadUntil("\x1b[2J")) << c.name;
        ASSERT_TRUE(run.ReadUntil(HalfBlock)) << c.name;
        run.Type("\x1b");
        const int status = run.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << c.name << " " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
        EXPECT_NE(run.screen().find("UFO:s", run.screen().rfind(LeaveAlternate)), std::string::npos) << c.name;
        ExpectRestored(run, c.name);
    }
}

TEST(TerminalDisplay, TheTimeStoppedIsNotTheMachines) {
    // Esc is due 1.5 s into the run, by the machine's clock, which stands
    // still while the job is stopped (here for 2 s).  So the run lasts at
    // least 1.5 s plus the time it was stopped, however slowly it goes;
    // counting the stopped time, it would end as soon as it continued.
    const std::int64_t started = NowMs();
    TerminalRun run({"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max", "ZELMOT_KEYS=esc@1500ms"}, 80, 25, AsJob);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.ReadUntil(HalfBlock));
    run.SignalJob(SIGTSTP);
    ASSERT_TRUE(run.WaitUntilStopped());
    const std::int64_t stopped = NowMs();  // stopped by now, for sure
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const std::int64_t continued = NowMs();  // still stopped until Continue
    run.Continue();
    const int status = run.Wait();
    const std::int64_t ended = NowMs();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // (Whole milliseconds on both sides: 2 ms of rounding.)
    EXPECT_GE(ended - started, 1500 + (continued - stopped) - 2) << "the stopped time was counted as the machine's";
}

TEST(TerminalDisplay, AnySizeATerminalClaimsIsDrawnInBoundedMemory) {
    const std::pair<int, int> sizes[] = {{65535, 65535}, {1, 1}, {65535, 2}, {3, 65535}};
    for (const auto& [columns, rows] : sizes) {
        const std::string name = std::to_string(columns) + "x" + std::to_string(rows);
        // Esc after 40 frames of the moving picture, each drawn at this size.
        TerminalRun run({"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max", "ZELMOT_KEYS=esc@40"}, columns, rows);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.ReadUntil("\x1b[?25l")) << name;  // a first picture
        const int status = run.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " " << status;
        ExpectRestored(run, name.c_str());
    }
}

TEST(TerminalDisplay, ATerminalThatDoesNotReadHoldsNothingUp) {
    struct Case {
        const char* name;
        const char* typed;
        int signal;
    };
    const Case cases[] = {
        {"SIGTERM acts at once", "", SIGTERM},
        {"Esc is still read and the run ends", "\x1b", 0},
    };
    for (const Case& c : cases) {
        const std::string folder = display_test::TempFolder();
        TerminalRun run({"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max", "ZELMOT_SNAPSHOT_DIR=" + folder,
                         "ZELMOT_SNAPSHOT_AT=60"},
                        120, 40);
        ASSERT_TRUE(run.started());
        // Nothing is read from the terminal: its buffer is full of the first
        // pictures long before the run has drawn 60 frames.
        ASSERT_TRUE(display_test::WaitForFile(folder + "/frame-000060.json")) << c.name << ": no frame 60";
        EXPECT_GT(run.Unread(), 0) << c.name;
        run.Type(c.typed);
        if (c.signal) run.Signal(c.signal);
        const int status = run.WaitWithoutReading(60000);
        if (c.signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name << " " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " " << status;
        }
        const termios now = run.Now();
        EXPECT_EQ(now.c_lflag, run.before().c_lflag) << c.name;
    }
}

TEST(TerminalDisplay, FailuresAndFatalSignalsRestoreTheTerminal) {
    struct Case {
        const char* name;
        const char* fail;  // PROBE_FAIL, in frame 20
        int signal;        // sent after the first picture, 0 for none
    };
    const Case cases[] = {
        {"an uncaught exception", "PROBE_FAIL=throw", 0},
        {"abort", "PROBE_FAIL=abort", 0},
#ifndef __SANITIZE_ADDRESS__  // the sanitizer keeps SIGSEGV for its report
        {"SIGSEGV", "PROBE_FAIL=", SIGSEGV},
#endif
    };
    for (const Case& c : cases) {
        TerminalRun run({"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max", c.fail}, 80, 25);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.ReadUntil(HalfBlock)) << c.name;
        if (c.signal) run.Signal(c.signal);
        const int status = run.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << c.name << " " << status;
        ExpectRestored(run, c.name);
    }
}

TEST(TerminalDisplay, ByDefaultOnlyATerminalThatShowsColoursIsDrawnOn) {
    struct Case {
        const char* term;  // nullptr: TERM unset
        bool drawn;
    };
    const Case cases[] = {{nullptr, false}, {"", false}, {"dumb", false}, {"xterm-256color", true}};
    for (const Case& c : cases) {
        const std::string name = c.term ? std::string("TERM=") + c.term : "no TERM";
        std::vector<std::string> settings = {"ZELMOT_SPEED=max", "ZELMOT_KEYS=esc@30"};
        if (c.term) settings.push_back(std::string("TERM=") + c.term);
        // No desktop either: the terminal is the default's only choice.
        TerminalRun run(settings, 80, 25, {{"TERM", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, false, false});
        ASSERT_TRUE(run.started());
        const int status = run.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " " << status;
        EXPECT_EQ(run.screen().find(EnterAlternate) != std::string::npos, c.drawn) << name;
        EXPECT_EQ(run.screen().find("\x1b[38;") != std::string::npos, c.drawn) << name;
        const std::size_t note = run.screen().find("running without a display");
        EXPECT_EQ(note != std::string::npos, !c.drawn) << name;
        if (!c.drawn) {
            EXPECT_EQ(std::count(run.screen().begin(), run.screen().end(), '\n'), 1) << name << ": one line";
        }
    }
}

// The colours sent are those the terminal says it has, or those asked for;
// the credits left on the terminal at the end too.
TEST(TerminalDisplay, SendsTheColoursTheTerminalHas) {
    struct Case {
        std::vector<std::string> settings;
        const char* picture;  // a colour of the picture, as sent
        const char* credits;  // light cyan, the credits' colour, as sent
        const char* never;    // not sent at all
    };
    const Case cases[] = {
        {{"TERM=xterm-256color", "COLORTERM=truecolor"}, "\x1b[38;2;", "\x1b[0;38;2;85;255;255m", "\x1b[38;5;"},
        {{"TERM=xterm-256color"}, "\x1b[38;5;", "\x1b[0;38;5;87m", "\x1b[38;2;"},
        {{"TERM=linux"}, "\x1b[3", "\x1b[0;96m", "\x1b[38;"},
        {{"TERM=linux", "ZELMOT_COLOURS=24bit"}, "\x1b[38;2;", "\x1b[0;38;2;85;255;255m", "\x1b[38;5;"},
        {{"TERM=xterm-256color", "COLORTERM=truecolor", "ZELMOT_COLOURS=16"}, "\x1b[3", "\x1b[0;96m", "\x1b[38;"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> settings = {"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max", "ZELMOT_KEYS=esc@30"};
        settings.insert(settings.end(), c.settings.begin(), c.settings.end());
        std::string name;
        for (const std::string& s : c.settings) name += s + " ";
        TerminalRun run(settings, 80, 25, {{"TERM", "COLORTERM"}, false, false});
        ASSERT_TRUE(run.started());
        const int status = run.Wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << status;
        const std::string& screen = run.screen();
        const std::size_t leave = screen.rfind(LeaveAlternate);
        ASSERT_NE(leave, std::string::npos) << name;
        EXPECT_NE(screen.substr(0, leave).find(c.picture), std::string::npos) << name;
        EXPECT_NE(screen.find(c.credits, leave), std::string::npos) << name;
        EXPECT_EQ(screen.find(c.never), std::string::npos) << name;
    }
}

TEST(TerminalDisplay, HalfBlocksFollowOneAnotherOnlyOnceTheTerminalSaysTheyAreNarrow) {
    struct Case {
        const char* name;
        const char* answer;  // to the cursor position request
        bool adjacent;       // half blocks sent one after another, without a cursor move between
    };
    const Case cases[] = {
        {"no answer", "", false},
        {"one column wide", "\x1b[1;2R", true},
        {"two columns wide", "\x1b[1;3R", false},
    };
    for (const Case& c : cases) {
        TerminalRun run({"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max"}, 80, 25);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.ReadUntil("\u2580\x1b[6n")) << c.name;
        run.Type(c.answer);
        ASSERT_TRUE(run.ReadUntil("\x1b[2J")) << c.name;  // the first picture, after the answer came
        const std::size_t from = run.screen().size();
        for (int picture = 0; picture < 3; ++picture) {
            ASSERT_TRUE(run.ReadUntil("\x1b[?25l")) << c.name << ": picture " << picture;  // each starts so
        }
        ASSERT_TRUE(run.ReadUntil(HalfBlock)) << c.name;
        run.Type("\x1b");  // the answer was not taken for Esc: the run is still going
        const int status = run.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " " << status;
        const std::string pictures = run.screen().substr(from, run.screen().rfind(LeaveAlternate) - from);
        const bool adjacent = pictures.find("\u2580\u2580") != std::string::npos ||
                              pictures.find("\u2584\u2584") != std::string::npos ||
                              pictures.find("\u2580\u2584") != std::string::npos;
        EXPECT_EQ(adjacent, c.adjacent) << c.name;
    }
}

#if ZELMOT_HAVE_SDL2
TEST(TerminalDisplay, AWindowLeavesTheCreditsOnTheTerminalItWasStartedFrom) {
    struct Case {
        const char* name;
        bool stderrToPipe;
    };
    for (const Case c : {Case{"standard error on the terminal", false}, Case{"standard error in a pipe", true}}) {
        // SDL's offscreen window with no GL drivers (they leak, for the sanitizer).
        TerminalRun run({"ZELMOT_VIDEO=window", "ZELMOT_SPEED=max", "ZELMOT_KEYS=esc@30", "ZELMOT_HOLD=off",
                         "TERM=xterm-256color", "COLORTERM=truecolor", "SDL_VIDEODRIVER=offscreen",
                         "SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0", "PROBE_WINDOW=offscreen"},
                        80, 25,
                        {{"TERM", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION"},
                         false,
                         c.stderrToPipe});
        ASSERT_TRUE(run.started());
        const int status = run.Wait();
        const std::string errors = run.StandardOutput();
        if (run.screen().find("no window") != std::string::npos || errors.find("no window") != std::string::npos) {
            GTEST_SKIP() << "no offscreen window";
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " " << status << "\n"
                                                                   << run.screen() << errors;
        EXPECT_EQ(run.screen().find(EnterAlternate), std::string::npos) << c.name << ": not the terminal display";
        if (c.stderrToPipe) {
            EXPECT_EQ(errors.find("UFO:s"), std::string::npos) << c.name;
            EXPECT_EQ(errors.find("\x1b["), std::string::npos) << c.name;
        } else {
            EXPECT_NE(run.screen().find("\u250c\u2500\u2500"), std::string::npos) << c.name;
            EXPECT_NE(run.screen().find("UFO:s are here!"), std::string::npos) << c.name;
            EXPECT_NE(run.screen().find("\x1b[0;38;2;85;255;255m"), std::string::npos) << c.name << ": light cyan";
        }
    }
}
#endif

}  // namespace
