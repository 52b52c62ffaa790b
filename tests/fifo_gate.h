// A point of a run the test can hold it at: one of its output files made a
// FIFO with a one-page pipe.  The program, writing its bytes there, waits at
// that point until the test lets it go, so what the test does meanwhile (a
// signal, a changed file) lands exactly there, however slow the machine.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace zelmot_test {

class Gate {
public:
    explicit Gate(const std::string& path) {
        if (mkfifo(path.c_str(), 0644) != 0) std::abort();
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 || fcntl(fd_, F_SETPIPE_SZ, 4096) < 0) std::abort();
    }
    ~Gate() {
        if (fd_ >= 0) close(fd_);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // True once the program is held at the gate; the deadline is for a run
    // that never gets there.
    bool Reached(int timeoutMs = 60000) {
        pollfd p{fd_, POLLIN, 0};
        int ready;
        while ((ready = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
        }
        return ready == 1 && (p.revents & POLLIN);
    }
    // Lets the program write the rest, and waits until it has closed the file.
    void Release() {
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        }
    }

private:
    int fd_ = -1;
};

}  // namespace zelmot_test
