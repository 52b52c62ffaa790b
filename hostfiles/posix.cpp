// The whole files' system calls on a POSIX system (Linux, and the page's
// emscripten, which lacks ppoll and a umask).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "hostfiles/system.h"

namespace hostfiles::system {

// A failed stat leaves kind at Missing whatever the cause, so a caller must see ENOENT in error
// before treating the name as free; WholeFile::Open does.
Found Look(const std::string& path) {
    Found found;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        found.error = errno;
        return found;
    }
    found.kind = S_ISREG(st.st_mode) ? Kind::Regular : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
    // Keeps only the nine permission bits, so set-user-ID, set-group-ID and sticky bits are not
    // carried to a replacement file.
    found.mode = st.st_mode & 0777;
    found.device = static_cast<std::uint64_t>(st.st_dev);
    found.inode = static_cast<std::uint64_t>(st.st_ino);
    return found;
}

bool ReadLink(const std::string& path, std::string& text) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    // One byte more than the reported length, so a result that fills the buffer shows the link
    // grew since lstat and may be cut short. A size of 10 gives 11 bytes, and reading 11 fails; a
    // reported size of 0 gives 256.
    text.assign(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), text.data(), text.size());
    if (n < 0 || static_cast<std::size_t>(n) >= text.size()) return false;
    text.resize(static_cast<std::size_t>(n));
    return true;
}

std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string resolved = real;
    std::free(real);
    return resolved;
}

bool MayWrite(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

bool MayMakeIn(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

bool MakeFolder(const std::string& path, unsigned mode) { return mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0; }

std::string CurrentFolder() {
    char* here = getcwd(nullptr, 0);
    if (here == nullptr) return {};
    std::string folder = here;
    std::free(here);
    return folder;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Asks the open descriptor, so a rename of the path cannot change the answer; size is left
// untouched on failure.
Found LookAt(int fd, unsigned long long& size) {
    Found found;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        found.error = errno;
        return found;
    }
    found.kind = S_ISREG(st.st_mode) ? Kind::Regular : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
    found.mode = st.st_mode & 0777;
    found.device = static_cast<std::uint64_t>(st.st_dev);
    found.inode = static_cast<std::uint64_t>(st.st_ino);
    size = static_cast<unsigned long long>(st.st_size);
    return found;
}

int OpenToRead(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }

long Read(int fd, void* data, std::size_t size) { return static_cast<long>(read(fd, data, size)); }

bool Sync(int fd) { return fsync(fd) == 0; }

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    return true;
}

unsigned NewFileMode(unsigned requested) {
#ifdef __EMSCRIPTEN__
    return requested & 0777;  // the page's file system applies no umask (and reports 0777)
#else
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022, a
    // requested 0666 yields 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return requested & ~mask & 0777;
#endif
}

int OpenDirect(const std::string& path) {
    // Opened without O_NONBLOCK, because a write-only open of a FIFO with no reader would then
    // fail with ENXIO instead of waiting.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    // Its own open file: never blocking, so that a reader that stops holds
    // the writer only as long as it means to wait.
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// The X's are replaced inside pattern itself, so the caller's string becomes the file's name. The
// file starts as 0600 until SetMode widens it.
int MakeTemporary(std::string& pattern) { return mkostemp(pattern.data(), O_CLOEXEC); }

bool SetMode(int fd, unsigned mode) { return fchmod(fd, static_cast<mode_t>(mode)) == 0; }

long Write(int fd, const void* data, std::size_t size) { return static_cast<long>(write(fd, data, size)); }

bool AwaitRoom(int fd, const Waiting& waiting) {
    // Signals are held from the look at what is pending to the wait, so
    // that one coming in between still wakes it.
    sigset_t held, old;
    sigfillset(&held);
    // Signals raised by a fault stay deliverable, since a blocked one would kill the process
    // without running its handler.
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&held, fault);
    sigprocmask(SIG_BLOCK, &held, &old);
    bool room = false;
    while (true) {
        // Asked again on each turn, so a signal that interrupts the wait, or input on the watched
        // descriptor, leads back here.
        if (waiting.giveWay != nullptr && waiting.giveWay()) break;
        // poll ignores a negative descriptor, so -1 stands for having nothing to watch.
        pollfd p[2] = {{fd, POLLOUT, 0}, {waiting.watch != nullptr ? waiting.watch() : -1, POLLIN, 0}};
#ifdef __EMSCRIPTEN__
        const int n = poll(p, 2, -1);
#else
        // Swaps in the old mask and waits as one step, so a signal held since the block above ends
        // the wait with EINTR.
        const int n = ppoll(p, 2, nullptr, &old);
#endif
        // Room, or an error the write will tell.
        if ((n < 0 && errno != EINTR) || (n > 0 && p[0].revents != 0)) {
            room = true;
            break;
        }
    }
    // Restoring the mask can run handlers for pending signals, which may change errno.
    const int error = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return room;
}

// Closing again after EINTR could hit a descriptor number already reused elsewhere.
bool Close(int fd) { return close(fd) == 0 || errno == EINTR; }

// Replaces an existing target in one step, so other programs see the old file or the complete new
// one.
bool Rename(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

void Remove(const char* path) { unlink(path); }

bool Link(const std::string& from, const std::string& to) { return link(from.c_str(), to.c_str()) == 0; }

bool NoHardLinks(int error) { return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

bool Claim(const std::string& path) {
    // O_EXCL joins the check and the creation, so of two claimants only one succeeds.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void AtExit(void (*function)()) { std::atexit(function); }

}  // namespace hostfiles::system
