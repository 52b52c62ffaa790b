#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/host/machine/files.h"
#include "platform/host/machine/host_file.h"

namespace vpc::host_file {

namespace {

std::uint16_t NotFound(const char* name) {
    // DOS tells a missing directory from a missing file.
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) return dos_error::FileNotFound;
    const std::string directory(name, slash == name ? 1 : static_cast<std::size_t>(slash - name));
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos_error::PathNotFound;
    return dos_error::FileNotFound;
}

// Access mode 2 needs write access, which DOS refuses for a read-only file.
// Root may write anything here, so a file with no write bit at all counts as
// read-only too.  A running executable cannot be opened for writing on Linux,
// but that says nothing about its DOS attribute.
bool Writable(int fd, const char* name, const struct stat& st) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    int result = -1;
#ifndef __EMSCRIPTEN__
    // The file that was opened, where /proc names it; else the name.
    // Composed by hand: printf's machinery would be the only thing a headless
    // run pulls in from it, pages of resident memory for one number.
    char self[40] = "/proc/self/fd/";
    const std::size_t prefix = std::strlen(self);
    *std::to_chars(self + prefix, self + sizeof self - 1, fd).ptr = '\0';
    result = access(self, W_OK);
    if (result != 0 && errno == ENOENT) result = access(name, W_OK);
#else
    (void)fd;
    result = access(name, W_OK);
#endif
    return result == 0 || errno == ETXTBSY;
}

}  // namespace

std::uint16_t Open(const char* name, int& fd, std::uint64_t& size) {
    // Opened first and judged by what was opened, so that nothing swapped in
    // under the name can make the open wait (a FIFO without a writer, a
    // device); the flag means nothing to the regular file that is read.
    do {
        fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) return dos_error::TooManyOpenFiles;
        if (errno == ENOTDIR || errno == ENAMETOOLONG) return dos_error::PathNotFound;
        if (errno == EACCES || errno == EPERM) return dos_error::AccessDenied;
        if (errno == ENOENT || errno == ELOOP) return NotFound(name);
        return dos_error::AccessDenied;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Writable(fd, name, st)) {
        close(fd);
        fd = -1;
        return dos_error::AccessDenied;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return dos_error::None;
}

bool Size(int fd, std::uint64_t& size) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

long ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t at) {
    ssize_t got;
    do {
        got = pread(fd, buffer, size, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

void Close(int fd) { close(fd); }

}  // namespace vpc::host_file
