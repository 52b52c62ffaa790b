// The machine's files on Windows: UTF-16 paths, and the asset file opened
// to read while sharing it with everyone, the running program included
// (Windows holds the program's own file open).
#include <windows.h>

#include <cstring>

#include "hostfiles/wide.h"
#include "platform/host/machine/files.h"

namespace vpc {

namespace {

bool IsSlash(char c) { return c == '/' || c == '\\'; }

bool Absolute(const char* name) {
    return IsSlash(name[0]) || (name[0] != '\0' && name[1] == ':');
}

std::uint16_t NotFound(const std::string& name) {
    // DOS tells a missing directory from a missing file.
    std::size_t slash = name.find_last_of("/\\");
    if (slash == std::string::npos) return dos_error::FileNotFound;
    const std::string directory = name.substr(0, slash == 0 ? 1 : slash);
    const DWORD attributes = GetFileAttributesW(hostfiles::Wide(directory).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return dos_error::PathNotFound;
    }
    return dos_error::FileNotFound;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }

}  // namespace

Files::~Files() {
    for (File* f : open_) {
        if (f != nullptr) {
            CloseHandle(HandleOf(f->fd));
            delete f;
        }
    }
}

Files::File* Files::Get(std::uint16_t handle) {
    if (handle < FirstHandle || handle - FirstHandle >= static_cast<int>(MaxOpen)) return nullptr;
    return open_[handle - FirstHandle];
}

std::uint16_t Files::Open(const char* given, std::uint16_t& handle) {
    const bool relative = given[0] != '\0' && !Absolute(given);
    lastPath_ = directory_.empty() || !relative ? given : directory_ + "/" + given;
    std::size_t slot = 0;
    while (slot < MaxOpen && open_[slot] != nullptr) ++slot;
    if (slot == MaxOpen) return dos_error::TooManyOpenFiles;

    const std::wstring name = hostfiles::Wide(lastPath_);
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
            case ERROR_TOO_MANY_OPEN_FILES:
                return dos_error::TooManyOpenFiles;
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_FILENAME_EXCED_RANGE:
            case ERROR_DIRECTORY:
                return dos_error::PathNotFound;
            case ERROR_FILE_NOT_FOUND:
                return NotFound(lastPath_);
            default:
                return dos_error::AccessDenied;
        }
    }
    // Access mode 2 needs write access, which DOS refuses for a read-only
    // file: the read-only attribute says so, as it did on DOS.
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
        !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        return dos_error::AccessDenied;
    }
    File* file = new File;
    file->fd = static_cast<int>(reinterpret_cast<std::intptr_t>(h));
    // The machine's lengths and positions are 32-bit: a longer file is seen
    // as its last 4 GiB - 1 bytes.
    const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
    file->base = bytes > MaxLength ? bytes - MaxLength : 0;
    open_[slot] = file;
    handle = static_cast<std::uint16_t>(FirstHandle + slot);
    return dos_error::None;
}

std::uint16_t Files::Close(std::uint16_t handle, std::uint32_t& reads) {
    File* file = Get(handle);
    if (file == nullptr) return dos_error::InvalidHandle;
    reads = file->reads;
    CloseHandle(HandleOf(file->fd));
    delete file;
    open_[handle - FirstHandle] = nullptr;
    return dos_error::None;
}

std::uint16_t Files::Length(std::uint16_t handle, std::uint32_t& length) {
    File* file = Get(handle);
    if (file == nullptr) return dos_error::InvalidHandle;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(HandleOf(file->fd), &size)) return dos_error::ReadFault;
    const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
    const std::uint64_t seen = bytes > file->base ? bytes - file->base : 0;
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
        const std::uint64_t from = file->base + at;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(from & 0xFFFFFFFF);
        where.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD got = 0;
        if (!ReadFile(HandleOf(file->fd), file->buffer, sizeof file->buffer, &got, &where) &&
            GetLastError() != ERROR_HANDLE_EOF) {
            return dos_error::ReadFault;
        }
        file->bufferStart = at;
        file->bufferLength = got;
        if (got == 0) return dos_error::DiskReadError;
    }
    value = file->buffer[at - file->bufferStart];
    ++file->position;
    ++file->reads;
    return dos_error::None;
}

}  // namespace vpc
