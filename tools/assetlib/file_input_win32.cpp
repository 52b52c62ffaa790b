// The tools' inputs on Windows: UTF-16 paths, shared with everyone (a
// running program's own file among them).
#include <windows.h>

#include <cerrno>

#include "assetlib/file_input.h"
#include "assetlib/file_io.h"
#include "assetlib/image.h"
#include "hostfiles/wide.h"

namespace zelmot {
namespace {

HANDLE HandleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Turns the Windows error into an errno value, since Failed words its message through strerror. A
// sharing violation counts as denied access, and anything not listed becomes EIO. Call it before
// any other API call can replace the last error.
std::string LastError(const std::string& path, const char* what) {
    const DWORD error = GetLastError();
    const int number = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND     ? ENOENT
                       : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                                                                                          : EIO;
    return Failed(path, what, number);
}

}  // namespace

InputFile::InputFile(const std::string& path, std::uint64_t& size) : path_(path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened at all, and the check below
    // could not call it one.
    const HANDLE h = CreateFileW(hostfiles::Wide(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw AssetError(LastError(path, "cannot open"));
    handle_ = reinterpret_cast<std::intptr_t>(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        // The message is built before CloseHandle, which may change the last error. The handle is
        // closed here because the destructor does not run when the constructor throws.
        const std::string error = LastError(path, "cannot read");
        CloseHandle(h);
        throw AssetError(error);
    }
    // Pipes and consoles open too, but their type is not FILE_TYPE_DISK.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        throw AssetError(path + ": is " +
                         ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "a folder" : "not a regular file") +
                         ", not a file");
    }
    size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

InputFile::~InputFile() { CloseHandle(HandleOf(handle_)); }

std::size_t InputFile::ReadAt(std::uint8_t* out, std::size_t count, std::uint64_t at) const {
    std::size_t done = 0;
    while (done < count) {
        // The offset travels in the OVERLAPPED as two 32-bit halves, so each read names its own
        // place. ReadFile counts in a DWORD, hence at most 1 GiB a call: 2.5 GiB takes at least
        // three rounds.
        const std::uint64_t from = at + done;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(from & 0xFFFFFFFF);
        where.OffsetHigh = static_cast<DWORD>(from >> 32);
        const std::size_t left = count - done;
        DWORD got = 0;
        if (!ReadFile(HandleOf(handle_), out + done, left > 0x40000000 ? 0x40000000u : static_cast<DWORD>(left), &got,
                      &where)) {
            // A read starting at or past the end can fail with this error instead of returning
            // zero bytes; both mean the end, not a failure.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            throw AssetError(LastError(path_, "cannot read"));
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Windows has no name for standard output but "-".
bool IsStandardOutput(const std::string& path) { return path == "-"; }

}  // namespace zelmot
