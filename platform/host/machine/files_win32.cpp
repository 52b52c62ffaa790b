// The machine's files on Windows: UTF-16 paths, and the asset file opened
// to read while sharing it with everyone, the running program included
// (Windows holds the program's own file open).
#include <windows.h>

#include <cstring>

#include "hostfiles/wide.h"
#include "platform/host/machine/files.h"
#include "platform/host/machine/host_file.h"

namespace vpc::host_file {

namespace {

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

std::uint16_t Open(const char* name, int& fd, std::uint64_t& size) {
    const HANDLE h = CreateFileW(hostfiles::Wide(name).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
            case ERROR_TOO_MANY_OPEN_FILES: return dos_error::TooManyOpenFiles;
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_FILENAME_EXCED_RANGE:
            case ERROR_DIRECTORY: return dos_error::PathNotFound;
            case ERROR_FILE_NOT_FOUND: return NotFound(name);
            default: return dos_error::AccessDenied;
        }
    }
    // Access mode 2 needs write access, which DOS refuses for a read-only
    // file: the read-only attribute says so, as it did on DOS.
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER bytes{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
        !GetFileSizeEx(h, &bytes)) {
        CloseHandle(h);
        return dos_error::AccessDenied;
    }
    // Kernel handles fit in 32 bits, as Windows keeps them for 32-bit programs.
    fd = static_cast<int>(reinterpret_cast<std::intptr_t>(h));
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return dos_error::None;
}

bool Size(int fd, std::uint64_t& size) {
    LARGE_INTEGER bytes{};
    if (!GetFileSizeEx(HandleOf(fd), &bytes)) return false;
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return true;
}

long ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t at) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(HandleOf(fd), buffer, size > 0x40000000 ? 0x40000000u : static_cast<DWORD>(size), &got, &where)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<long>(got);
}

void Close(int fd) { CloseHandle(HandleOf(fd)); }

}  // namespace vpc::host_file
