/*
 * Opens an input, refuses it unless the descriptor proves to be a regular file, and reads it by
 * absolute offset, so that no read depends on where an earlier one stopped. The descriptor belongs
 * to the object once the constructor succeeds; a constructor that throws gets no destructor call,
 * so its failure paths close the descriptor themselves.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "assetlib/file_input.h"
#include "assetlib/file_io.h"
#include "assetlib/image.h"

namespace zelmot {
namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

// Opened without waiting (a FIFO with no writer would hold the open) and
// judged by what was opened, so nothing put under the name meanwhile slips
// through.
InputFile::InputFile(const std::string& path, std::uint64_t& size) : path_(path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw AssetError(Failed(path, "cannot open", errno));
    handle_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw AssetError(Failed(path, "cannot read", error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw AssetError(path + ": is " + KindOf(st.st_mode) + ", not a file");
    }
    size = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() { ::close(static_cast<int>(handle_)); }

std::size_t InputFile::ReadAt(std::uint8_t* out, std::size_t count, std::uint64_t at) const {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(static_cast<int>(handle_), out + done, count - done, static_cast<off_t>(at + done));
        // A signal before any byte arrived is no failure; the same range is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw AssetError(Failed(path_, "cannot read", errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool IsStandardOutput(const std::string& path) {
    if (path == "-") return true;
    struct stat named {};
    struct stat out {};
    // Device and inode together identify a file, whatever name led to it. A path that does not
    // exist yet fails stat and gives false.
    return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
           named.st_ino == out.st_ino;
}

}  // namespace zelmot
