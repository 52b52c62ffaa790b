// An X server that stalls: one that starts its reply to the connection
// set-up and says no more is no desktop, one that is only slow still is,
// and one that stalls inside SDL's own connect (where nothing times out)
// never keeps a signal from ending the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display_test_util.h"
#include "support/child.h"
#include "platform/host/display/desktop.h"
#include "platform/host/machine/settings.h"

#if ZELMOT_HAVE_SDL2

namespace {

using display_test::NowMs;

constexpr int Deadline = 60000;  // only a hang reaches it

// A stand-in X server on an abstract socket.  Each connection gets the
// reply the test asks for; the test sees how many came.
class StallingXServer {
public:
    enum class Reply {
        HeaderThenNothing,  // the first 8 bytes, saying more follows, then silence
        Slowly,             // a whole reply, after a second and a half
        FirstOnly,          // a whole reply to the first connection, silence to the rest
        ClosedFirst,        // the first connection closed unanswered (a server starting anew), then whole replies
    };
    explicit StallingXServer(Reply reply) : reply_(reply) {
        for (int n = 5000 + getpid() % 3000, tries = 0; tries < 100 && number_ < 0; ++n, ++tries) {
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
        if (fd_ >= 0) thread_ = std::thread([this] { Serve(); });
    }
    ~StallingXServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (const int client : clients_) close(client);
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return number_ >= 0; }
    std::string display() const { return ":" + std::to_string(number_); }
    int connections() const { return connections_; }
    // Whether the client has closed the last connection the server kept.
    bool LastClosed() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (clients_.empty()) return false;
        pollfd p{clients_.back(), POLLIN, 0};
        char byte;
        return poll(&p, 1, 0) > 0 && recv(clients_.back(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    bool WaitForConnections(int count) const {
        for (const std::int64_t end = NowMs() + Deadline; NowMs() < end; usleep(5000)) {
            if (connections_ >= count) return true;
        }
        return false;
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int index = connections_;
            if (reply_ == Reply::ClosedFirst && index == 0) {
                close(client);
                connections_++;
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                clients_.push_back(client);  // held open: a stall, not a close
            }
            connections_++;
            char setup[12];
            pollfd c{client, POLLIN, 0};
            if (poll(&c, 1, Deadline) <= 0 || read(client, setup, sizeof setup) <= 0) continue;
            // Failed, no reason, protocol 11.0; then the length of the rest in 4-byte units.
            const unsigned char whole[8] = {0, 0, 11, 0, 0, 0, 0, 0};
            const unsigned char more[8] = {0, 0, 11, 0, 0, 0, 100, 0};
            switch (reply_) {
                case Reply::HeaderThenNothing: (void)!write(client, more, sizeof more); break;
                case Reply::Slowly:
                    // The server's own slowness, not a wait of the test's.
                    for (const std::int64_t at = NowMs() + 1500; NowMs() < at && !stop_;) usleep(10000);
                    (void)!write(client, whole, sizeof whole);
                    break;
                case Reply::FirstOnly:
                    if (index == 0) (void)!write(client, whole, sizeof whole);
                    break;
                case Reply::ClosedFirst: (void)!write(client, whole, sizeof whole); break;
            }
        }
    }

    Reply reply_;
    int fd_ = -1;
    int number_ = -1;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::thread thread_;
};

// DesktopAnswers asks the environment's DISPLAY.
class WithDisplay {
public:
    explicit WithDisplay(const std::string& display) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value != nullptr ? std::string(value) : std::string("\x01"));
            unsetenv(name);
        }
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~WithDisplay() {
        for (const auto& [name, value] : saved_) {
            if (value == "\x01") {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(DesktopProbe, AReplyBegunAndNeverFinishedIsNoAnswer) {
    StallingXServer server(StallingXServer::Reply::HeaderThenNothing);
    ASSERT_TRUE(server.ok());
    WithDisplay display(server.display());
    std::string why;
    EXPECT_FALSE(vpc::DesktopAnswers(300, why));
    EXPECT_EQ(why, "the X server on DISPLAY=" + server.display() + " does not answer");
}

// A loaded machine's X server may take over a second: the window waits for it.
TEST(DesktopProbe, ASlowServerIsStillADesktop) {
    StallingXServer server(StallingXServer::Reply::Slowly);
    ASSERT_TRUE(server.ok());
    WithDisplay display(server.display());
    std::string why;
    EXPECT_TRUE(vpc::DesktopAnswers(vpc::Settings{}.desktopWaitMs, why)) << why;
}

// An X server starting anew (its last client just left) closes the
// connections it had taken without a word, then answers again: asked
// again, it is a desktop.
TEST(DesktopProbe, AServerStartingAnewIsAskedAgain) {
    StallingXServer server(StallingXServer::Reply::ClosedFirst);
    ASSERT_TRUE(server.ok());
    WithDisplay display(server.display());
    std::string why;
    EXPECT_TRUE(vpc::DesktopAnswers(vpc::Settings{}.desktopWaitMs, why)) << why;
    EXPECT_EQ(server.connections(), 2);
}

// Held, the asking connection stays open (so the server never finds itself
// without clients before SDL connects) until released; unheld, it is closed.
TEST(DesktopProbe, TheAskingConnectionIsHeldUntilReleased) {
    StallingXServer server(StallingXServer::Reply::ClosedFirst);
    ASSERT_TRUE(server.ok());
    WithDisplay display(server.display());
    std::string why;
    vpc::DesktopHold hold;
    ASSERT_TRUE(vpc::DesktopAnswers(vpc::Settings{}.desktopWaitMs, why, &hold)) << why;
    EXPECT_FALSE(server.LastClosed());
    hold.Release();
    EXPECT_TRUE(server.LastClosed());
    ASSERT_TRUE(vpc::DesktopAnswers(vpc::Settings{}.desktopWaitMs, why)) << why;
    EXPECT_TRUE(server.LastClosed());
}

std::vector<std::string> ProbeSettings(const std::string& display, const std::string& folder,
                                       std::vector<std::string> more = {}) {
    more.push_back("DISPLAY=" + display);
    more.push_back("ZELMOT_TRACE=" + folder + "/t.jsonl");
    more.push_back("ZELMOT_SNAPSHOT_DIR=" + folder + "/d");
    more.push_back("ZELMOT_SNAPSHOT_AT=exit");
    more.push_back("LSAN_OPTIONS=detect_leaks=0");
    return display_test::ProbeEnvironment(more, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER"});
}

// The probe with no terminal, its standard error in a file.
zelmot::support::ChildOptions ProbeRun(const std::vector<std::string>& env, const std::string& folder) {
    zelmot::support::ChildOptions options;
    options.argv = {ZELMOT_PROBE};
    options.env = env;
    options.err = folder + "/stderr";
    return options;
}

zelmot::support::ChildEnd WaitFor(zelmot::support::Child& child) {
    return child.WaitFor(std::chrono::steady_clock::now() + std::chrono::milliseconds(Deadline));
}

// True once the process has taken the signal (none of it pending).
bool Delivered(pid_t child, int signal) {
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    for (const std::int64_t end = NowMs() + Deadline; NowMs() < end; usleep(2000)) {
        std::ifstream in(status);
        bool pending = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
                const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                pending = pending || (mask >> (signal - 1) & 1) != 0;
            }
        }
        if (!pending) return true;
    }
    return false;
}

std::vector<std::string> Left(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "stderr" && !entry.is_directory()) names.push_back(name);
    }
    return names;
}

// Inside SDL's connect to a server that never replies, a terminating
// signal ends the run at once, and so does a second Ctrl-C; what the run
// had opened is gone, as for any run that does not start.
TEST(DesktopStall, ASignalEndsTheRunInsideSdlsConnect) {
    struct Case {
        const char* name;
        std::vector<int> signals;
        int signal;    // ended by it, or
        int exitCode;  // ended with it
    };
    const Case cases[] = {
        {"SIGTERM", {SIGTERM}, SIGTERM, -1},
        {"SIGHUP", {SIGHUP}, SIGHUP, -1},
        {"two Ctrl-C", {SIGINT, SIGINT}, 0, 255},
    };
    for (const Case& c : cases) {
        StallingXServer server(StallingXServer::Reply::FirstOnly);
        ASSERT_TRUE(server.ok());
        const std::string folder = display_test::TempFolder();
        zelmot::support::Child child(ProbeRun(ProbeSettings(server.display(), folder), folder));
        // The probe's connection, then SDL's.
        ASSERT_TRUE(server.WaitForConnections(2)) << c.name;
        for (const int signal : c.signals) {
            child.Signal(signal);
            ASSERT_TRUE(Delivered(child.pid(), signal)) << c.name;
        }
        const auto end = WaitFor(child);
        ASSERT_FALSE(end.hung) << c.name << ": the run did not end";
        if (c.signal != 0) {
            EXPECT_EQ(end.signal, c.signal) << c.name << " exit " << end.exitCode;
        } else {
            EXPECT_EQ(end.exitCode, c.exitCode) << c.name << " signal " << end.signal;
        }
        EXPECT_EQ(Left(folder), std::vector<std::string>{}) << c.name;
    }
}

// A server that begins its reply and stalls is no desktop: the default
// plays without a window, a window asked for by name is refused.
TEST(DesktopStall, AServerThatStallsInItsReplyIsNoDesktop) {
    StallingXServer server(StallingXServer::Reply::HeaderThenNothing);
    ASSERT_TRUE(server.ok());
    struct Case {
        const char* video;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {"ZELMOT_KEYS=esc@5", 0, "no window (the X server on DISPLAY="},
        {"ZELMOT_VIDEO=window", 64, "ZELMOT_VIDEO=window: no window (the X server on DISPLAY="},
    };
    for (const Case& c : cases) {
        const std::string folder = display_test::TempFolder();
        zelmot::support::Child child(ProbeRun(ProbeSettings(server.display(), folder,
                                                            {c.video, "ZELMOT_SPEED=max", "PROBE_DESKTOP_WAIT_MS=300"}),
                                              folder));
        const auto end = WaitFor(child);
        ASSERT_FALSE(end.hung) << c.video << ": the run did not end";
        EXPECT_EQ(end.exitCode, c.exitCode) << c.video << " signal " << end.signal;
        std::ifstream in(folder + "/stderr");
        const std::string err((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(err.find(c.said), std::string::npos) << c.video << ": " << err;
        EXPECT_NE(err.find("does not answer"), std::string::npos) << c.video << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.video << ": " << err;
    }
}

}  // namespace

#endif
