#include "platform/host/machine/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace vpc {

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

Files::~Files() {
    for (File* f : open_) {
        if (f != nullptr) {
            close(f->fd);
            delete f;
        }
    }
}

Files::File* Files::Get(std::uint16_t handle) {
    if (handle < FirstHandle || handle - FirstHandle >= static_cast<int>(MaxOpen)) return nullptr;
    return open_[handle - FirstHandle];
}

std::uint16_t Files::Open(const char* given, std::uint16_t& handle) {
    const bool relative = given[0] != '/' && given[0] != '\0';
    lastPath_ = directory_.empty() || !relative ? given : directory_ + "/" + given;
    const char* name = lastPath_.c_str();
    std::size_t slot = 0;
    while (slot < MaxOpen && open_[slot] != nullptr) ++slot;
    if (slot == MaxOpen) return dos_error::TooManyOpenFiles;

    // Opened first and judged by what was opened, so that nothing swapped in
    // under the name can make the open wait (a FIFO without a writer, a
    // device); the flag means nothing to the regular file that is read.
    int fd;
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
        return dos_error::AccessDenied;
    }
    File* file = new File;
    file->fd = fd;
    // The machine's lengths and positions are 32-bit: a longer file is seen
    // as its last 4 GiB - 1 bytes, so that what lies at a distance from its
    // end is found there.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    file->base = size > MaxLength ? size - MaxLength : 0;
    open_[slot] = file;
    handle = static_cast<std::uint16_t>(FirstHandle + slot);
    return dos_error::None;
}

std::uint16_t Files::Close(std::uint16_t handle, std::uint32_t& reads) {
    File* file = Get(handle);
    if (file == nullptr) return dos_error::InvalidHandle;
    reads = file->reads;
    close(file->fd);
    delete file;
    open_[handle - FirstHandle] = nullptr;
    return dos_error::None;
}

std::uint16_t Files::Length(std::uint16_t handle, std::uint32_t& length) {
    File* file = Get(handle);
    if (file == nullptr) return dos_error::InvalidHandle;
    struct stat st {};
    if (fstat(file->fd, &st) != 0) return dos_error::ReadFault;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t seen = size > file->base ? size - file->base : 0;
    length = seen > MaxLength ? MaxLength : static_cast<std::uint32_t>(seen);
    return dos_error::None;
}

std::uint16_t Files::Seek(std::uint16_t handle, std::uint32_t position) {
    File* file = Get(handle);
    if (file == nullptr) return dos_error::InvalidHandle;
    file->position = position;
    return dos_error::None;
}

std::uint16_t Files::ReadByte(std::uint16_t handle, std::uint8_t& value) {
    File* file = Get(handle);
    if (file == nullptr) return dos_error::InvalidHandle;
    const std::uint32_t at = file->position;
    if (at - file->bufferStart >= file->bufferLength) {
        ssize_t got;
        do {
            got = pread(file->fd, file->buffer, sizeof file->buffer, static_cast<off_t>(file->base + at));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return dos_error::ReadFault;
        file->bufferStart = at;
        file->bufferLength = static_cast<std::uint32_t>(got);
        if (got == 0) return dos_error::DiskReadError;
    }
    value = file->buffer[at - file->bufferStart];
    ++file->position;
    ++file->reads;
    return dos_error::None;
}

}  // namespace vpc
