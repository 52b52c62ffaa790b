#include "platform/host/machine/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host/machine/machine.h"

namespace vpc {

namespace {

// A blocking open (a FIFO waits for its reader) gives way to a terminating
// signal; anything else interrupted is tried again.
int OpenRetrying(const char* path, int flags) {
    while (true) {
        const int fd = open(path, flags, 0600);
        if (fd >= 0 || errno != EINTR || PendingSignal) return fd;
    }
}

}  // namespace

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
    std::string temporary = folder + "/." + name + ".XXXXXX";
    fd_ = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    temporary_ = temporary;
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
        if (n < 0 && errno == EINTR) continue;  // a signal is acted on once the output is whole
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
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
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    errno = error;
}

}  // namespace vpc
