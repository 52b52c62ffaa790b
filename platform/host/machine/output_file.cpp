#include "platform/host/machine/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/machine/signals.h"

namespace vpc {

namespace {

OutputWait outputWait;

// The temporary names of the outputs not yet in place, for a way out that
// skips their destructors.  Plain pointers a signal handler may read; more
// outputs than this at once are only ever cleaned up by their destructors.
constexpr int TemporarySlots = 32;
std::atomic<const char*> temporaries[TemporarySlots];
bool cleanupAtExit = false;

int Remember(const char* path) {
    if (!cleanupAtExit) {
        cleanupAtExit = true;
        std::atexit(RemoveTemporaries);  // std::exit does not unwind to the destructors
    }
    for (int i = 0; i < TemporarySlots; ++i) {
        const char* expected = nullptr;
        if (temporaries[i].compare_exchange_strong(expected, path)) return i;
    }
    return -1;
}

// A blocking open (a FIFO waits for its reader) gives way to a terminating
// signal; anything else interrupted is tried again.
int OpenRetrying(const char* path, int flags) {
    while (true) {
        const int fd = open(path, flags, 0600);
        if (fd >= 0 || errno != EINTR || PendingSignal) return fd;
    }
}

}  // namespace

void SetOutputWait(const OutputWait& wait) { outputWait = wait; }

std::string WriteFailure(int error) {
    if (error == GaveWay) return "its reader stopped reading";
    return std::strerror(error);
}

void RemoveTemporaries() {
    for (auto& slot : temporaries) {
        if (const char* path = slot.exchange(nullptr)) unlink(path);
    }
}

bool OutputFile::Open(const std::string& path) {
    Discard();
    struct stat st {};
    mode_t mode = 0;
    target_ = path;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            fd_ = OpenRetrying(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            // Its own open file: never blocking, so that a reader that
            // stops holds the run only as long as the machine can wait.
            if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
            return fd_ >= 0;
        }
        // A file the user may not write is not replaced behind their back.
        if (access(path.c_str(), W_OK) != 0) return false;
        // The new file takes the old one's place, through links, with its permissions.
        if (char* real = realpath(path.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
        mode = st.st_mode & 07777;
    } else {
        if (errno != ENOENT) return false;
#ifdef __EMSCRIPTEN__
        mode = 0666;  // the page's file system applies no umask (and reports 0777)
#else
        mode = umask(0);
        umask(mode);
        mode = 0666 & ~mode;
#endif
    }
    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // The name is complete before the file is made: nothing is left to
    // allocate between the two.
    temporary_ = folder + "/." + name + ".XXXXXX";
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        temporary_.clear();
        return false;
    }
    slot_ = Remember(temporary_.c_str());
    if (fchmod(fd_, mode) != 0) {
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd_, at, size);
        // A regular file: a signal is acted on once the output is whole.
        if (n < 0 && errno == EINTR && !temporary_.empty()) continue;
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && temporary_.empty()) {
            if (!AwaitReader()) {
                errno = GaveWay;
                return false;
            }
            continue;
        }
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::AwaitReader() const {
    // Signals are held from the look at what is pending to the wait, so
    // that one coming in between still wakes it.
    sigset_t held, old;
    sigfillset(&held);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&held, fault);
    sigprocmask(SIG_BLOCK, &held, &old);
    bool room = false;
    while (true) {
        if (outputWait.giveWay != nullptr && outputWait.giveWay()) break;
        pollfd p[2] = {{fd_, POLLOUT, 0}, {outputWait.watch != nullptr ? outputWait.watch() : -1, POLLIN, 0}};
#ifdef __EMSCRIPTEN__
        const int n = poll(p, 2, -1);
#else
        const int n = ppoll(p, 2, nullptr, &old);
#endif
        // Room, or an error the write will tell.
        if ((n < 0 && errno != EINTR) || (n > 0 && p[0].revents != 0)) {
            room = true;
            break;
        }
    }
    const int error = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return room;
}

void OutputFile::Forget() {
    if (slot_ >= 0) temporaries[slot_].store(nullptr);
    slot_ = -1;
}

bool OutputFile::Commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    bool ok = close(fd) == 0 || errno == EINTR;
    if (ok && !temporary_.empty()) ok = rename(temporary_.c_str(), target_.c_str()) == 0;
    if (ok) {
        Forget();
        temporary_.clear();
        return true;
    }
    const int error = errno;
    Discard();
    errno = error;
    return false;
}

void OutputFile::Discard() {
    const int error = errno;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    Forget();
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    errno = error;
}

}  // namespace vpc
