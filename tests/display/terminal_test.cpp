#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>

#include <csignal>
#include <string>

#include "display_test_util.h"

namespace {

std::int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The probe on a pseudo-terminal of its own, its standard output in a pipe.
class TerminalRun {
public:
    TerminalRun(const std::vector<std::string>& settings, int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        int out[2];
        if (pipe(out) != 0) return;
        const auto env = display_test::ProbeEnvironment(settings);
        child_ = forkpty(&master_, nullptr, nullptr, &size);
        if (child_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            display_test::ExecProbe(env);
        }
        close(out[1]);
        stdout_ = out[0];
        // The terminal as the shell left it, to compare with at the end.
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        tcgetattr(slave_, &before_);
    }
    ~TerminalRun() {
        if (child_ > 0 && !exited_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        for (int fd : {master_, slave_, stdout_}) {
            if (fd >= 0) close(fd);
        }
    }
    bool started() const { return child_ > 0 && master_ >= 0; }

    // Reads what the program draws until `text` shows up or time runs out.
    bool ReadUntil(const std::string& text, int timeoutMs = 10000) {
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
        const std::int64_t end = NowMs() + 15000;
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

    void Signal(int signal) { kill(child_, signal); }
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

    pid_t child_ = -1;
    int master_ = -1, slave_ = -1, stdout_ = -1;
    bool exited_ = false;
    termios before_{};
    std::string screen_;
    std::size_t seen_ = 0;
};

const std::string EnterAlternate = "\x1b[?1049h";
const std::string LeaveAlternate = "\x1b[?1049l";
const std::string HalfBlock = "\u2580";

TEST(TerminalDisplay, PlaysUntilEscThenLeavesTheCreditsAndRestoresTheTerminal) {
    TerminalRun run({"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max"}, 100, 30);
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

}  // namespace
