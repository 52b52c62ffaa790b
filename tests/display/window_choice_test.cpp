// Choosing the window from outside: the probe on a pseudo-terminal, with a
// DISPLAY that points at nothing, at a server that never answers, at one
// that answers wrongly, or without libSDL2.  Each time the program says so
// on one line and plays in the terminal; SDL's own complaints stay away.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "display_test_util.h"
#include "support/child.h"
#include "platform/host/display/desktop.h"

#if ZELMOT_HAVE_SDL2

namespace {

// The probe on a pseudo-terminal of its own (standard error included).
class PtyRun {
public:
    explicit PtyRun(const std::vector<std::string>& env) : child_(Options(env)) {}
    bool ReadUntil(const std::string& text, int timeoutMs = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (screen_.find(text, seen_) == std::string::npos) {
            if (!child_.Read(screen_, end)) return false;
        }
        seen_ = screen_.find(text, seen_) + text.size();
        return true;
    }
    void Type(const std::string& keys) { child_.Type(keys); }
    zelmot::support::ChildEnd Wait() {
        return child_.WaitFor(std::chrono::steady_clock::now() + std::chrono::seconds(60), &screen_);
    }
    const std::string& screen() const { return screen_; }

private:
    static zelmot::support::ChildOptions Options(const std::vector<std::string>& env) {
        zelmot::support::ChildOptions options;
        options.argv = {ZELMOT_PROBE};
        options.env = env;
        options.terminal = zelmot::support::ChildOptions::Terminal{80, 25};
        return options;
    }
    zelmot::support::Child child_;
    std::string screen_;
    std::size_t seen_ = 0;
};

// A stand-in X server on an abstract socket (no file left behind): silent,
// or answering every connection set-up with a refusal.
class FakeXServer {
public:
    explicit FakeXServer(bool answers) {
        // Below 8000, where the display nobody serves is picked.
        for (int n = 4000 + getpid() % 3900, tries = 0; tries < 100 && number_ < 0; ++n, ++tries) {
            fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 16) == 0) {
                number_ = n;
            } else {
                close(fd_);
                fd_ = -1;
            }
        }
        if (answers && fd_ >= 0) thread_ = std::thread([this] { Serve(); });
    }
    ~FakeXServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    std::string display() const { return ":" + std::to_string(number_); }
    bool ok() const { return number_ >= 0; }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            char setup[12];
            pollfd c{client, POLLIN, 0};
            if (poll(&c, 1, 30000) > 0 && read(client, setup, sizeof setup) > 0) {
                const char refused[8] = {0, 0, 11, 0, 0, 0, 0, 0};  // failed, no reason given
                (void)!write(client, refused, sizeof refused);
            }
            close(client);
        }
    }
    int fd_ = -1;
    int number_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

const std::string EnterAlternate = "\x1b[?1049h";

// Whether an X server listens on display n (its abstract socket or its file).
bool Served(int n) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    for (const bool abstract : {true, false}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
        const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        close(fd);
        if (answered) return true;
    }
    return false;
}

// No desktop variables from outside; these instead.
std::vector<std::string> Environment(std::vector<std::string> settings) {
    settings.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" ZELMOT_LSAN_SUPPRESSIONS);
    return display_test::ProbeEnvironment(settings, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                                     "SDL_RENDER_DRIVER", "XDG_RUNTIME_DIR"});
}

TEST(WindowChoice, WithoutARealWindowTheTerminalPlaysAfterOneLine) {
    FakeXServer silent(false), refusing(true);
    ASSERT_TRUE(silent.ok() && refusing.ok());
    // A display number nobody serves: the silent server's, once it is gone, is
    // not known to be free, so one far from it.
    int unserved = 8000 + getpid() % 1000;
    while (Served(unserved)) ++unserved;
    const std::string nobody = ":" + std::to_string(unserved);
    struct Case {
        std::vector<std::string> settings;
        const char* why;  // in the one line
    };
    const Case cases[] = {
        {{"DISPLAY=" + nobody}, "no X server on DISPLAY="},
        {{"DISPLAY=" + silent.display(), "PROBE_DESKTOP_WAIT_MS=1000"}, "does not answer"},
        // Answers, but not as an X server: SDL falls back to its offscreen
        // driver (on the way, Wayland complains of XDG_RUNTIME_DIR).
        {{"DISPLAY=" + refusing.display()}, "shows nothing"},
        {{"DISPLAY=" + refusing.display(), "PROBE_SDL2_LIBRARY=libSDL2-not-installed.so.0"},
         "cannot load libSDL2-not-installed.so.0"},
        {{"SDL_VIDEODRIVER=dummy", "DISPLAY=" + nobody}, "SDL_VIDEODRIVER=dummy draws nowhere"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> settings = c.settings;
        settings.push_back("ZELMOT_SPEED=max");
        const std::string name = settings.front();
        // A silent server holds the run only for the probe's deadline.
        PtyRun run(Environment(settings));
        ASSERT_TRUE(run.ReadUntil(EnterAlternate)) << name << ": " << run.screen();
        // Before the terminal display: one line, this program's.
        const std::string before = run.screen().substr(0, run.screen().find(EnterAlternate));
        EXPECT_EQ(before.rfind("zelmot: ", 0), 0u) << name << ": " << before;
        EXPECT_NE(before.find(c.why), std::string::npos) << name << ": " << before;
        EXPECT_EQ(before.find('\n'), before.size() - 1) << name << ": " << before;
        EXPECT_NE(before.find("; using the terminal"), std::string::npos) << name << ": " << before;
        // The terminal's width question draws a half block before anything.
        ASSERT_TRUE(run.ReadUntil("Creating connection")) << name;
        ASSERT_TRUE(run.ReadUntil("\u2580")) << name << ": the picture, in half blocks";
        run.Type("\x1b");
        const auto end = run.Wait();
        EXPECT_EQ(end.exitCode, 0) << name << " signal " << end.signal << (end.hung ? ", hung" : "");
    }
}

TEST(WindowChoice, NoDesktopNamedMeansTheTerminalWithoutAWord) {
    PtyRun run(Environment({"ZELMOT_SPEED=max"}));
    ASSERT_TRUE(run.ReadUntil(EnterAlternate));
    EXPECT_EQ(run.screen().find("zelmot:"), std::string::npos) << run.screen();
    run.Type("\x1b");
    const auto end = run.Wait();
    EXPECT_FALSE(end.hung);
    EXPECT_GE(end.exitCode, 0) << "signal " << end.signal;
}

TEST(WindowChoice, DisplayNamesTheXServersSocketOrPort) {
    struct Case {
        const char* display;
        bool valid, local;
        const char* where;  // path or host
        int port;
    };
    const Case cases[] = {
        {":0", true, true, "/tmp/.X11-unix/X0", 0},
        {":12.1", true, true, "/tmp/.X11-unix/X12", 0},
        {"unix:3", true, true, "/tmp/.X11-unix/X3", 0},
        {"localhost:10.0", true, false, "localhost", 6010},
        {"tcp/example.org:2", true, false, "example.org", 6002},
        {"127.0.0.1:0", true, false, "127.0.0.1", 6000},
        {"", false, false, "", 0},
        {":", false, false, "", 0},
        {":x", false, false, "", 0},
        {"host::0", false, false, "", 0},  // DECnet
        {":0junk", false, false, "", 0},
    };
    for (const Case& c : cases) {
        vpc::XServerAddress address;
        ASSERT_EQ(vpc::ParseXDisplay(c.display, address), c.valid) << c.display;
        if (!c.valid) continue;
        EXPECT_EQ(address.local, c.local) << c.display;
        EXPECT_EQ(c.local ? address.path : address.host, c.where) << c.display;
        if (!c.local) {
            EXPECT_EQ(address.port, c.port) << c.display;
        }
    }
}

}  // namespace

#endif
