#include "hostfiles/whole_file.h"

#include <atomic>
#include <cstring>

#include "hostfiles/system.h"

namespace hostfiles {

namespace {

Waiting waiting;

// The temporary names of the outputs not yet in place, for a way out that
// skips their destructors.  Plain pointers a signal handler may read; more
// outputs than this at once are only ever cleaned up by their destructors.
constexpr int TemporarySlots = 32;
std::atomic<const char*> temporaries[TemporarySlots];
std::atomic<bool> cleanupAtExit{false};

int Remember(const char* path) {
    if (!cleanupAtExit.exchange(true)) system::AtExit(RemoveTemporaries);  // std::exit skips the destructors
    for (int i = 0; i < TemporarySlots; ++i) {
        const char* expected = nullptr;
        if (temporaries[i].compare_exchange_strong(expected, path)) return i;
    }
    return -1;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The end of a chain of links that leads to nothing: where the new file is
// made.  As many links as the system itself follows.
std::string EndOfLinks(const std::string& path) {
    std::string at = path;
    std::string link;
    for (int hops = 0; hops < 40 && system::ReadLink(at, link); ++hops) {
        at = link[0] == '/' ? link : FolderOf(at) + "/" + link;
    }
    return at;
}

}  // namespace

void SetWaiting(const Waiting& wait) { waiting = wait; }

std::string WriteFailure(int error) {
    if (error == GaveWay) return "its reader stopped reading";
    return std::strerror(error);
}

void RemoveTemporaries() {
    for (auto& slot : temporaries) {
        if (const char* path = slot.exchange(nullptr)) system::Remove(path);
    }
}

std::string OutputTarget(const std::string& path, const Options& options) {
    const system::Found found = system::Look(path);
    if (found.kind == system::Kind::Regular) {
        // The new file takes the old one's place, through links.
        const std::string real = system::RealPath(path);
        return real.empty() ? path : real;
    }
    if (found.kind == system::Kind::Missing && found.error == ENOENT && options.followDanglingLinks) {
        return EndOfLinks(path);
    }
    return path;
}

bool WholeFile::Open(const std::string& path, const Options& options) {
    Discard();
    target_ = OutputTarget(path, options);
    const system::Found found = system::Look(target_);
    unsigned mode = 0;
    switch (found.kind) {
        case system::Kind::Folder: errno = EISDIR; return false;
        case system::Kind::Other:
            // A blocking open (a FIFO waits for its reader) gives way when
            // the process says so; anything else interrupted is tried again.
            while ((fd_ = system::OpenDirect(target_)) < 0 && errno == EINTR) {
                if (waiting.stopOpening != nullptr && waiting.stopOpening()) break;
            }
            return fd_ >= 0;
        case system::Kind::Regular:
            // A file the user may not write is not replaced behind their back.
            if (!system::MayWrite(target_)) return false;
            mode = found.mode;
            break;
        case system::Kind::Missing:
            if (found.error != ENOENT) {
                errno = found.error;
                return false;
            }
            mode = system::NewFileMode(options.newMode);
            break;
    }
    // The name is complete before the file is made: nothing is left to
    // allocate between the two.
    temporary_ = FolderOf(target_) + "/." + NameOf(target_) + ".XXXXXX";
    fd_ = system::MakeTemporary(temporary_);
    if (fd_ < 0) {
        temporary_.clear();
        return false;
    }
    slot_ = Remember(temporary_.c_str());
    if (!system::SetMode(fd_, mode)) {
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    return true;
}

bool WholeFile::Write(const void* data, std::size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const bool direct = temporary_.empty();
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const long n = system::Write(fd_, at, size);
        // A regular file: a signal is acted on once the output is whole.
        if (n < 0 && errno == EINTR && !direct) continue;
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && direct) {
            if (!system::AwaitRoom(fd_, waiting)) {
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

void WholeFile::Forget() {
    if (slot_ >= 0) temporaries[slot_].store(nullptr);
    slot_ = -1;
}

bool WholeFile::Commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    bool ok = system::Close(fd);
    if (ok && !temporary_.empty()) ok = system::Rename(temporary_, target_);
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

void WholeFile::Discard() {
    const int error = errno;
    if (fd_ >= 0) system::Close(fd_);
    fd_ = -1;
    Forget();
    if (!temporary_.empty()) system::Remove(temporary_.c_str());
    temporary_.clear();
    errno = error;
}

bool PlaceWithoutReplacing(const std::string& from, const std::string& to) {
    if (system::Link(from, to)) {
        system::Remove(from.c_str());
        return true;
    }
    if (errno == EEXIST || !system::NoHardLinks(errno)) return false;
    // No hard links here: claim the name first, then rename onto the claim.
    if (!system::Claim(to)) return false;
    if (system::Rename(from, to)) return true;
    const int error = errno;
    system::Remove(to.c_str());
    errno = error;
    return false;
}

}  // namespace hostfiles
