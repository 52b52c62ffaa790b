/*
 * Finds out whether the X server or Wayland compositor named in the environment takes a client, by
 * talking to its socket directly. DesktopAnswers chooses which to ask, X before Wayland, and
 * passes back the reason when neither will do. For X the display name is parsed, a connection made
 * and a bare set-up request sent, whose whole reply must arrive; for Wayland an accepted
 * connection is enough. Socket waits count down to one absolute deadline per server, so a slow
 * step leaves less time for the next. A successful X connection is either closed or handed to the
 * caller's DesktopHold.
 */
#include "platform/host/display/desktop.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/host/machine/clock.h"

namespace vpc {

namespace {

// An unset variable and an empty one come out the same, and the callers treat both as not named.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool DrawsNowhere(const std::string& driver) { return driver == "offscreen" || driver == "dummy"; }

// Never negative, because poll would take a negative timeout as a wait without end.
int Left(std::int64_t deadline) {
    const std::int64_t left = deadline - MonotonicMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until the deadline; signals do not cut it short.
bool Await(int fd, short events, std::int64_t deadline) {
    pollfd p{fd, events, 0};
    while (true) {
        // The time left is worked out anew on each round, so repeated signals cannot stretch the
        // wait.
        const int n = poll(&p, 1, Left(deadline));
        if (n > 0) return (p.revents & events) != 0;
        if (n == 0 || errno != EINTR) return false;
    }
}

// A non-blocking connect, finished within the deadline.  -1 on failure.
int Connect(int domain, const sockaddr* address, socklen_t length, std::int64_t deadline) {
    const int fd = socket(domain, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, address, length) == 0) return fd;
    if (errno == EINPROGRESS || errno == EAGAIN) {
        int error = 0;
        socklen_t size = sizeof error;
        // Becoming writable only says that the connect has ended; SO_ERROR says whether it
        // succeeded.
        if (Await(fd, POLLOUT, deadline) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
            return fd;
        }
    }
    close(fd);
    return -1;
}

int ConnectLocal(const std::string& path, bool abstract, std::int64_t deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL
    // One byte must stay free for the NUL, which leads an abstract name and ends a file path.
    if (path.size() + offset >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // For an abstract name the length itself marks the end, so no closing NUL may be counted: it
    // would become part of the name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                               (abstract ? 0 : 1));
    return Connect(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

// Reads count bytes within the deadline (into bytes, or nowhere).  got
// counts what came.
bool Receive(int fd, unsigned char* bytes, std::size_t count, std::int64_t deadline, std::size_t& got) {
    unsigned char scratch[4096];
    while (count > 0) {
        if (!Await(fd, POLLIN, deadline)) return false;
        unsigned char* into = bytes != nullptr ? bytes : scratch;
        // When the bytes are not wanted, they are read into the same scratch buffer again and
        // again, whatever length the server announced.
        const ssize_t n = read(fd, into, bytes != nullptr ? count : std::min(count, sizeof scratch));
        // Covers both an error and a closed connection; the caller tells a silent close from a
        // broken-off reply by got.
        if (n <= 0) return false;
        if (bytes != nullptr) bytes += n;
        count -= static_cast<std::size_t>(n);
        got += static_cast<std::size_t>(n);
    }
    return true;
}

enum class Reply { Whole, None, Partial };

// Whether the server sends back a whole reply to a connection set-up
// (success, failure or a demand for authentication: all are answers).  A
// server that starts a reply and stalls would stall the library's connect.
Reply XServerReplies(int fd, std::int64_t deadline) {
    // Little-endian, protocol 11.0, no authorisation.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Without MSG_NOSIGNAL a server that has already hung up would end the process with SIGPIPE.
    if (send(fd, setup, sizeof setup, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof setup)) return Reply::None;
    // The reply's header ends with the length of the rest in 4-byte units,
    // in the byte order asked for.
    unsigned char header[8] = {};
    std::size_t got = 0;
    if (!Receive(fd, header, sizeof header, deadline, got)) return got == 0 ? Reply::None : Reply::Partial;
    // Header bytes 6 and 7 are the low and high half of the length: 40h and 01h make 320 units, so
    // 1280 bytes follow.
    const std::size_t rest = (std::size_t{header[6]} | std::size_t{header[7]} << 8) * 4;
    return Receive(fd, nullptr, rest, deadline, got) ? Reply::Whole : Reply::Partial;
}

int ConnectX(const XServerAddress& server, std::int64_t deadline) {
    if (server.local) {
        // The abstract socket is tried first, then the socket file of the same path.
        const int fd = ConnectLocal(server.path, true, deadline);
        return fd >= 0 ? fd : ConnectLocal(server.path, false, deadline);
    }
    int fd = -1;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(server.host.c_str(), std::to_string(server.port).c_str(), &hints, &found) == 0) {
        // A host may have several addresses; they are tried in turn until one connects or the time
        // is up.
        for (addrinfo* a = found; a != nullptr && fd < 0 && Left(deadline) > 0; a = a->ai_next) {
            fd = Connect(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
        }
        freeaddrinfo(found);
    }
    return fd;
}

void Pause(int milliseconds) {
    timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000};
    // When a signal interrupts it, nanosleep leaves the remaining time in ts, so the loop sleeps
    // only the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool XAnswers(const std::string& display, int timeoutMs, std::string& why, DesktopHold* hold) {
    XServerAddress server;
    if (!ParseXDisplay(display, server)) {
        why = "DISPLAY=" + display + " names no X server";
        return false;
    }
    const std::int64_t deadline = MonotonicMs() + timeoutMs;
    // The pause between tries doubles from 10 ms and stays at 200: 10, 20, 40, 80, 160, 200.
    for (int pause = 10;; pause = std::min(pause * 2, 200)) {
        const int fd = ConnectX(server, deadline);
        // A failed connect ends the attempt at once; only a connection that was taken and then
        // closed without a reply is tried again.
        if (fd < 0) {
            why = "no X server on DISPLAY=" + display;
            return false;
        }
        const Reply reply = XServerReplies(fd, deadline);
        if (reply == Reply::Whole) {
            if (hold != nullptr) {
                // The hold now owns the descriptor, so it must not be closed here.
                hold->Keep(fd);
            } else {
                close(fd);
            }
            return true;
        }
        close(fd);
        // Closed without a word: a server starting anew (its last client
        // just left) ends the connections it had taken, then takes new ones.
        if (reply == Reply::Partial || Left(deadline) == 0) break;
        Pause(std::min(pause, Left(deadline)));
    }
    why = "the X server on DISPLAY=" + display + " does not answer";
    return false;
}

bool WaylandAnswers(const std::string& name, int timeoutMs, std::string& why) {
    std::string path = name;
    // Expects a name that is not empty, which DesktopAnswers checks before calling. A name with a
    // leading slash is used as a full path.
    if (name.front() != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty()) {
            why = "WAYLAND_DISPLAY=" + name + " but no XDG_RUNTIME_DIR";
            return false;
        }
        path = runtime + "/" + name;
    }
    const int fd = ConnectLocal(path, false, MonotonicMs() + timeoutMs);
    if (fd < 0) {
        why = "no Wayland compositor on WAYLAND_DISPLAY=" + name;
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

// Takes ownership of fd and closes the one held before, if there is one.
void DesktopHold::Keep(int fd) {
    Release();
    fd_ = fd;
}

void DesktopHold::Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// Splits [protocol/][host]:number[.screen]. out is written only on success, so after a false
// result it is as the caller left it.
bool ParseXDisplay(const std::string& display, XServerAddress& out) {
    // The last colon counts, so an IPv6 host keeps its own: "::1:0" gives host "::1" and display
    // 0.
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos || colon + 1 >= display.size()) return false;
    std::string host = display.substr(0, colon);
    const std::string rest = display.substr(colon + 1);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // At most four digits keep the number small enough for atoi and the port sum. After them only
    // a screen suffix may follow, and its contents are ignored.
    if (digits == 0 || digits > 4 || (digits < rest.size() && rest[digits] != '.')) return false;
    const int number = std::atoi(rest.substr(0, digits).c_str());
    // "tcp/host:0" and "unix/host:0" name the transport first.
    std::string protocol;
    if (const std::size_t slash = host.find('/'); slash != std::string::npos && host.front() != '/') {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    if (!host.empty() && host.back() == ':') return false;  // DECnet
    // ":0", "unix:0" and "unix/host:0" are local. "tcp/:0" is not, and is refused below for want
    // of a host.
    if (protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"))) {
        out.local = true;
        out.path = "/tmp/.X11-unix/X" + std::to_string(number);
        return true;
    }
    if (host.empty() || host.front() == '/') return false;
    out.local = false;
    out.host = host;
    // Display N listens on TCP port 6000 + N, so "host:10.0" means port 6010.
    out.port = 6000 + number;
    return true;
}

bool DesktopNamed() {
    return !Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty() || !Env("SDL_VIDEODRIVER").empty();
}

bool DesktopAnswers(int timeoutMs, std::string& why, DesktopHold* hold) {
    const std::string driver = Env("SDL_VIDEODRIVER");
    const std::string x = Env("DISPLAY"), wayland = Env("WAYLAND_DISPLAY");
    if (DrawsNowhere(driver)) {
        why = "SDL_VIDEODRIVER=" + driver + " draws nowhere";
        return false;
    }
    // With no driver set both kinds may be tried; a named driver limits the question to its own.
    const bool tryX = !x.empty() && (driver.empty() || driver == "x11");
    const bool tryWayland = !wayland.empty() && (driver.empty() || driver == "wayland");
    // Other drivers (kmsdrm, ...) are SDL's to try.
    if (!driver.empty() && driver != "x11" && driver != "wayland") return true;
    if (!tryX && !tryWayland) {
        why = driver.empty() ? "no DISPLAY or WAYLAND_DISPLAY" : "SDL_VIDEODRIVER=" + driver + " but no display named";
        return false;
    }
    std::string xWhy;
    if (tryX && XAnswers(x, timeoutMs, xWhy, hold)) return true;
    if (tryWayland && WaylandAnswers(wayland, timeoutMs, why)) return true;
    // When both were asked and failed, the X server's reason replaces the compositor's.
    if (tryX) why = xWhy;
    return false;
}

}  // namespace vpc
