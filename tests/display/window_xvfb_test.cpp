// The window on a real X server (Xvfb): the last screen stays until a key,
// with the trace, the exit snapshot and the recording already complete;
// a signal still ends the hold.  Skipped where Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>

#include "display_test_util.h"
#include "platform/host/display/desktop.h"

#if ZELMOT_HAVE_SDL2

namespace {

using display_test::NowMs;

bool OnPath(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An X server of this test's own.  Its display number is its own pick, not
// the lowest free one: an Xvfb leaving a number removes that number's
// socket on its way out, also from under one that has just taken it (a
// test in parallel, another suite), which then answers no one.  So numbers
// are spread by process and never taken again by this one; a number in use
// makes Xvfb give up, and the next is tried.
class Xvfb {
public:
    Xvfb() {
        static int next = 0;
        for (int tries = 0; tries < 20 && display_.empty(); ++tries) {
            Start(1000 + (getpid() * 41 + next++ * 263) % 3000);
            std::string why;
            setenv("DISPLAY", display_.c_str(), 1);
            // ctest's environment names SDL's offscreen driver, which the check refuses.
            const char* driver = std::getenv("SDL_VIDEODRIVER");
            const std::string saved = driver ? driver : "";
            unsetenv("SDL_VIDEODRIVER");
            if (!display_.empty() && !vpc::DesktopAnswers(20000, why)) Stop();
            if (driver) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
            unsetenv("DISPLAY");
        }
    }
    ~Xvfb() { Stop(); }
    const std::string& display() const { return display_; }

private:
    // Xvfb on display n; display_ stays empty if it did not start there.
    void Start(int n) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string display = ":" + std::to_string(n), fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number once it listens; the end of the pipe if it gave up.
        // The number and its newline come in two writes: the pipe stays
        // open for both (the second meeting a closed pipe ends the server).
        std::string written;
        for (const std::int64_t end = NowMs() + 60000; written.find('\n') == std::string::npos;) {
            pollfd p{fds[0], POLLIN, 0};
            char bytes[16];
            const std::int64_t left = end - NowMs();
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
            const ssize_t n = read(fds[0], bytes, sizeof bytes);
            if (n <= 0) break;
            written.append(bytes, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (written.find('\n') != std::string::npos) display_ = ":" + written.substr(0, written.find('\n'));
        if (display_.empty()) Stop();
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        display_.clear();
    }

    pid_t pid_ = -1;
    std::string display_;
};

class WindowOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        x_ = std::make_unique<Xvfb>();
        if (x_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
        dir_ = display_test::TempFolder();
    }

    // The probe in a window; its standard error kept in a file.
    pid_t Start(std::vector<std::string> settings) {
        settings.push_back("DISPLAY=" + x_->display());
        // What these tests see is the window, not how long the desktop may
        // take to answer first (the probe's hook for that wait, where it has
        // one): a busy machine's X server can take seconds.
        settings.push_back("PROBE_DESKTOP_WAIT_MS=60000");
        settings.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" ZELMOT_LSAN_SUPPRESSIONS);
        const auto env = display_test::ProbeEnvironment(settings,
                                                        {"SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "WAYLAND_DISPLAY"});
        const pid_t child = fork();
        if (child < 0) std::abort();  // never signal "process -1", which is every process
        if (child == 0) {
            const int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);  // no terminal to fall back to
            setsid();
            display_test::ExecProbe(env);
        }
        return child;
    }
    // Waits for the end; -1 if it has not come in time (a hang).
    static int Wait(pid_t child, int timeoutMs = 60000) {
        int status = -1;
        for (const std::int64_t end = NowMs() + timeoutMs; NowMs() < end; usleep(20000)) {
            if (waitpid(child, &status, WNOHANG) == child) return status;
        }
        // Where it hangs, for the report, when gdb is there to say.
        if (OnPath("gdb")) {
            const std::string where = "gdb -q -batch -p " + std::to_string(child) +
                                      " -ex 'thread apply all bt 25' 2>/dev/null | grep -E '^(#|Thread)' >&2";
            (void)std::system(where.c_str());
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    bool PressKey(const char* key) {
        const std::string command = "DISPLAY=" + x_->display() + " xdotool search --name '^Zelmot' key --window %@ " +
                                    key + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    // Waits until the window's title is title.
    bool TitleIs(const std::string& title, int timeoutMs = 60000) {
        const std::string command = "DISPLAY=" + x_->display() + " xdotool search --name '^" + title +
                                    "$' >/dev/null 2>&1";
        for (const std::int64_t end = NowMs() + timeoutMs; NowMs() < end; usleep(50000)) {
            if (std::system(command.c_str()) == 0) return true;
        }
        return false;
    }

    std::unique_ptr<Xvfb> x_;
    std::string dir_;
};

TEST_F(WindowOnX, TheLastScreenStaysUntilAKeyWithEverythingWritten) {
    const pid_t child = Start({"ZELMOT_SPEED=max", "ZELMOT_KEYS=esc@30", "ZELMOT_HOLD=key",
                               "ZELMOT_TRACE=" + dir_ + "/trace.jsonl", "ZELMOT_SNAPSHOT_DIR=" + dir_,
                               "ZELMOT_SNAPSHOT_AT=exit", "ZELMOT_RECORD=" + dir_ + "/run.gif",
                               "ZELMOT_CAPTURE_DIR=" + dir_ + "/capture"});
    ASSERT_TRUE(TitleIs("Zelmot \\(any key closes\\)")) << Contents(dir_ + "/stderr");
    // Held: still running, and all its files finished.
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);
    const std::string trace = Contents(dir_ + "/trace.jsonl");
    EXPECT_NE(trace.find("{\"ev\":\"exit\",\"code\":0}"), std::string::npos) << trace.substr(trace.size() - 200);
    struct stat st {};
    EXPECT_EQ(stat((dir_ + "/exit.json").c_str(), &st), 0);
    const std::string gif = Contents(dir_ + "/run.gif");
    ASSERT_FALSE(gif.empty());
    EXPECT_EQ(gif.back(), ';') << "the recording's trailer";
    // A modifier alone is not the key: the screenshot key after it is
    // taken, and the window still holds.
    ASSERT_TRUE(PressKey("shift"));
    ASSERT_TRUE(PressKey("Print"));
    const std::string screenshot = dir_ + "/capture/zelmot-0001.png";
    bool taken = false;
    for (const std::int64_t end = NowMs() + 60000; !taken && NowMs() < end; usleep(10000)) {
        ASSERT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the hold ended without its key";
        taken = access(screenshot.c_str(), F_OK) == 0;
    }
    ASSERT_TRUE(taken) << Contents(dir_ + "/stderr");
    PressKey("space");  // xdotool may complain of the window it closed
    const int status = Wait(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Contents(dir_ + "/stderr"), "zelmot: screenshot " + screenshot + "\n")
        << "nothing from SDL or its drivers";
}

TEST_F(WindowOnX, ASignalEndsTheHold) {
    const pid_t child = Start({"ZELMOT_SPEED=max", "ZELMOT_KEYS=esc@30", "ZELMOT_HOLD=key"});
    ASSERT_TRUE(TitleIs("Zelmot \\(any key closes\\)")) << Contents(dir_ + "/stderr");
    kill(child, SIGTERM);
    const int status = Wait(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST_F(WindowOnX, ScriptedKeysOrHoldOffCloseTheWindowAtTheEnd) {
    for (const char* hold : {"ZELMOT_HOLD=auto", "ZELMOT_HOLD=off"}) {
        const pid_t child = Start({"ZELMOT_SPEED=max", "ZELMOT_KEYS=esc@30", hold});
        const int status = Wait(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hold << " " << status;
    }
}

TEST_F(WindowOnX, PauseAndSpeedShowInTheTitle) {
    const pid_t child = Start({"ZELMOT_SPEED=period", "ZELMOT_HOLD=off"});
    ASSERT_TRUE(TitleIs("Zelmot")) << Contents(dir_ + "/stderr");
    ASSERT_TRUE(PressKey("Pause"));
    ASSERT_TRUE(TitleIs("Zelmot \\(paused\\)")) << Contents(dir_ + "/stderr");
    ASSERT_TRUE(PressKey("ctrl+F12"));
    ASSERT_TRUE(TitleIs("Zelmot \\(paused, 486DX2 speed\\)")) << Contents(dir_ + "/stderr");
    ASSERT_TRUE(PressKey("Pause"));
    ASSERT_TRUE(TitleIs("Zelmot \\(486DX2 speed\\)")) << Contents(dir_ + "/stderr");
    ASSERT_TRUE(PressKey("ctrl+F11"));
    ASSERT_TRUE(PressKey("ctrl+F11"));
    ASSERT_TRUE(TitleIs("Zelmot \\(386DX speed\\)")) << Contents(dir_ + "/stderr");
    // Paused, a key shows the next picture and it is paused again.
    ASSERT_TRUE(PressKey("Pause"));
    ASSERT_TRUE(TitleIs("Zelmot \\(paused, 386DX speed\\)")) << Contents(dir_ + "/stderr");
    ASSERT_TRUE(PressKey("space"));
    ASSERT_TRUE(PressKey("space"));
    ASSERT_TRUE(TitleIs("Zelmot \\(paused, 386DX speed\\)")) << Contents(dir_ + "/stderr");
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "still there";
    PressKey("ctrl+F9");
    const int status = Wait(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status << " " << Contents(dir_ + "/stderr");
}

// xdotool's key is a press and a release at once: the intro still sees it.
TEST_F(WindowOnX, AQuickTapOfEscIsSeen) {
    const pid_t child = Start({"ZELMOT_SPEED=period", "ZELMOT_HOLD=off"});
    ASSERT_TRUE(TitleIs("Zelmot")) << Contents(dir_ + "/stderr");
    PressKey("Escape");  // xdotool may complain of the window it closed
    const int status = Wait(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << Contents(dir_ + "/stderr");
}

TEST_F(WindowOnX, ThePendingCtrlBreakShowsInTheTitle) {
    const pid_t child = Start({"ZELMOT_SPEED=period", "ZELMOT_HOLD=off"});
    ASSERT_TRUE(TitleIs("Zelmot")) << Contents(dir_ + "/stderr");
    ASSERT_TRUE(PressKey("ctrl+c"));
    // The probe writes nothing to the console until Esc: it stays pending.
    ASSERT_TRUE(TitleIs("Zelmot \\(Ctrl-Break pending\\)")) << Contents(dir_ + "/stderr");
    PressKey("ctrl+F9");
    const int status = Wait(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
}

// What a dock matches to the desktop entry: the class, and the installed icon.
TEST_F(WindowOnX, TheWindowHasItsClassAndItsIcon) {
    if (!OnPath("xprop")) GTEST_SKIP() << "needs xprop";
    const std::string data = dir_ + "/share";
    std::filesystem::create_directories(data + "/icons/hicolor/128x128/apps");
    std::filesystem::copy_file(ZELMOT_ICON, data + "/icons/hicolor/128x128/apps/zelmot.png");
    const pid_t child = Start({"ZELMOT_SPEED=period", "ZELMOT_HOLD=off", "XDG_DATA_DIRS=" + data});
    ASSERT_TRUE(TitleIs("Zelmot")) << Contents(dir_ + "/stderr");
    const std::string properties = dir_ + "/properties";
    const std::string command = "DISPLAY=" + x_->display() + " xprop -id $(DISPLAY=" + x_->display() +
                                " xdotool search --name '^Zelmot') WM_CLASS _NET_WM_ICON >" + properties + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string said = Contents(properties);
    EXPECT_NE(said.find("WM_CLASS(STRING) = \"zelmot\", \"zelmot\""), std::string::npos) << said.substr(0, 200);
    EXPECT_NE(said.find("Icon (128 x 128)"), std::string::npos) << said.substr(0, 200);
    PressKey("ctrl+F9");
    Wait(child);
}

// Resized and moved, it opens so again; a size asked for wins, and is not kept.
TEST_F(WindowOnX, TheWindowOpensAsItWasLastClosed) {
    const std::string state = dir_ + "/config/zelmot/window-state";
    const auto geometry = [this] {
        const std::string out = dir_ + "/geometry";
        const std::string command = "DISPLAY=" + x_->display() +
                                    " xdotool search --name '^Zelmot' getwindowgeometry >" + out + " 2>/dev/null";
        return std::system(command.c_str()) == 0 ? Contents(out) : std::string();
    };
    const auto end = [this](pid_t child) {
        PressKey("ctrl+F9");
        return Wait(child);
    };
    pid_t child = Start({"ZELMOT_HOLD=off", "PROBE_WINDOW_STATE=" + state});
    ASSERT_TRUE(TitleIs("Zelmot")) << Contents(dir_ + "/stderr");
    EXPECT_NE(geometry().find("Geometry: 960x720"), std::string::npos) << "three times 320 x 240 at first";
    const std::string move = "DISPLAY=" + x_->display() +
                             " xdotool search --name '^Zelmot' windowsize --sync %@ 700 500 windowmove --sync %@ 40 60";
    ASSERT_EQ(std::system(move.c_str()), 0);
    end(child);
    EXPECT_NE(Contents(state).find("x = 40\ny = 60\nwidth = 700\nheight = 500\n"), std::string::npos)
        << Contents(state) << Contents(dir_ + "/stderr");

    child = Start({"ZELMOT_HOLD=off", "PROBE_WINDOW_STATE=" + state});
    ASSERT_TRUE(TitleIs("Zelmot")) << Contents(dir_ + "/stderr");
    std::string shown = geometry();
    EXPECT_NE(shown.find("Position: 40,60"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Geometry: 700x500"), std::string::npos) << shown;
    end(child);

    child = Start({"ZELMOT_HOLD=off", "ZELMOT_SCALE=2", "PROBE_WINDOW_STATE=" + state});
    ASSERT_TRUE(TitleIs("Zelmot")) << Contents(dir_ + "/stderr");
    shown = geometry();
    EXPECT_NE(shown.find("Geometry: 640x480"), std::string::npos) << shown;
    const std::string move2 = "DISPLAY=" + x_->display() + " xdotool search --name '^Zelmot' windowmove --sync %@ 0 0";
    ASSERT_EQ(std::system(move2.c_str()), 0);
    end(child);
    EXPECT_NE(Contents(state).find("x = 40\ny = 60\n"), std::string::npos) << "left as it was: " << Contents(state);
}

}  // namespace

#endif
