// The whole files' system calls on Windows, with UTF-16 paths.  There are
// no links, no FIFOs to wait for and no umask; a file's read-only
// attribute stands for its missing write bits.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "hostfiles/system.h"
#include "hostfiles/wide.h"

namespace hostfiles {

// Converts in two passes, the first only measuring, so the string gets exactly the size it needs.
// The length is passed explicitly, so no terminator is counted. Empty text returns early because
// the call rejects a length of zero.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const wchar_t* text) {
    // A length of -1 means up to and including the terminator, so "abc" gives n = 4 and the resize
    // below cuts it to 3. An n of 1 is empty text, 0 a failure; both give an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), n, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(n - 1));
    return narrow;
}

bool WideInto(const char* text, wchar_t* buffer, int size) {
    // The terminator is converted too and needs its place: five ASCII letters take a size of 6.
    // The size must be above zero, since with zero the call only measures.
    return MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer, size) > 0;
}

namespace system {

namespace {

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_DISK_FULL: return ENOSPC;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED: return ENOSYS;
        // Every code not listed ends up here, so EIO also means "unknown"; NoHardLinks counts on
        // that.
        default: return EIO;
    }
}

// Must run straight after the failing call, before another system call replaces the last error.
// Returning false lets callers write `call != 0 || Failed()`.
bool Failed() {
    errno = ErrnoOf(GetLastError());
    return false;
}

}  // namespace

Found Look(const std::string& path) {
    Found found;
    struct _stat64 st {};
    if (_wstat64(Wide(path).c_str(), &st) != 0) {
        found.error = errno;
        return found;
    }
    found.kind = (st.st_mode & _S_IFMT) == _S_IFREG   ? Kind::Regular
                 : (st.st_mode & _S_IFMT) == _S_IFDIR ? Kind::Folder
                                                      : Kind::Other;
    // Only the write bit tells files apart here: 0666 when it is set, 0444 when the file is
    // read-only.
    found.mode = (st.st_mode & _S_IWRITE) != 0 ? 0666 : 0444;
    // The volume and the file's index, from the file itself.
    const HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The handle asks for no access rights, just enough to query the file, and backup semantics
    // let it open folders too. If it cannot be opened, the look still succeeds, with device and
    // inode left as Found starts them.
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(h, &info)) {
            found.device = info.dwVolumeSerialNumber;
            found.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        }
        CloseHandle(h);
    }
    return found;
}

// Unlike Look, this leaves device and inode unset; size is written only on success.
Found LookAt(int fd, unsigned long long& size) {
    Found found;
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0) {
        found.error = errno;
        return found;
    }
    found.kind = (st.st_mode & _S_IFMT) == _S_IFREG   ? Kind::Regular
                 : (st.st_mode & _S_IFMT) == _S_IFDIR ? Kind::Folder
                                                      : Kind::Other;
    found.mode = (st.st_mode & _S_IWRITE) != 0 ? 0666 : 0444;
    size = static_cast<unsigned long long>(st.st_size);
    return found;
}

int OpenToRead(const std::string& path) { return _wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

long Read(int fd, void* data, std::size_t size) {
    // _read takes an unsigned count but returns an int, so one call asks for at most 1 GiB. A 3
    // GiB request therefore comes back short and the caller has to ask again.
    return _read(fd, data, size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size));
}

bool Sync(int fd) { return _commit(fd) == 0; }

bool MayMakeIn(const std::string& folder) { return _waccess(Wide(folder).c_str(), 2) == 0; }

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileW(Wide(folder + "/*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return Failed();
    // FindFirstFileW has already delivered an entry, hence the test at the end. Names are appended
    // to what the vector holds, "." and ".." included.
    do {
        names.push_back(Narrow(entry.cFileName));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
}

bool MakeFolder(const std::string& path, unsigned) { return _wmkdir(Wide(path).c_str()) == 0; }

std::string CurrentFolder() {
    wchar_t here[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, here);
    // When the buffer is too small, n is the size needed and the buffer holds no usable path.
    if (n == 0 || n >= MAX_PATH * 4) return {};
    std::string folder = Narrow(here);
    for (char& c : folder) {
        if (c == '\\') c = '/';
    }
    return folder;
}

bool IsAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

bool ReadLink(const std::string&, std::string&) { return false; }

std::string RealPath(const std::string& path) {
    wchar_t full[MAX_PATH * 4];
    if (_wfullpath(full, Wide(path).c_str(), sizeof full / sizeof full[0]) == nullptr) return {};
    // _wfullpath works on the text alone and accepts names that do not exist; this lookup makes
    // those give an empty result.
    if (GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) return {};
    std::string real = Narrow(full);
    for (char& c : real) {
        if (c == '\\') c = '/';
    }
    return real;
}

bool MayWrite(const std::string& path) { return _waccess(Wide(path).c_str(), 2) == 0; }

unsigned NewFileMode(unsigned requested) { return requested & 0777; }

// Neither creates nor empties: the name must already exist.
int OpenDirect(const std::string& path) { return _wopen(Wide(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT); }

// The last six characters of pattern are overwritten, so it must have at least six. On success it
// holds the name of the file made.
int MakeTemporary(std::string& pattern) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER seed{};
    QueryPerformanceCounter(&seed);
    // Mixing in the process number keeps two programs starting at the same tick from trying the
    // same names.
    unsigned long long state = static_cast<unsigned long long>(seed.QuadPart) ^ GetCurrentProcessId();
    const std::size_t at = pattern.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = 0; i < 6; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // The low bits of such a generator repeat quickly, so the letter comes from bit 33
            // upward.
            pattern[at + i] = letters[(state >> 33) % 36];
        }
        const int fd = _wopen(Wide(pattern).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                              _S_IREAD | _S_IWRITE);
        // Only a taken name is worth another try. _O_EXCL makes the check and the creation one
        // step, so no existing file is ever opened.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A new file is writable; one replaced keeps its attribute when renamed
// over, so there is nothing to set on the open file.
bool SetMode(int, unsigned) { return true; }

long Write(int fd, const void* data, std::size_t size) {
    const unsigned chunk = size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
    return _write(fd, data, chunk);
}

// Windows' writes block until taken.
bool AwaitRoom(int, const Waiting&) { return true; }

bool Close(int fd) { return _close(fd) == 0; }

bool Rename(const std::string& from, const std::string& to) {
    // Without the flag that allows copying, a move to another volume fails, and errno becomes
    // EXDEV.
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0 || Failed();
}

void Remove(const char* path) {
    // A stack buffer and a plain pointer avoid allocation. A path too long for the buffer is left
    // alone.
    wchar_t wide[MAX_PATH * 4];
    if (WideInto(path, wide, MAX_PATH * 4)) DeleteFileW(wide);
}

bool Link(const std::string& from, const std::string& to) {
    // The system call takes the new name first, hence the swapped arguments. It fails when that
    // name exists, which gives EEXIST.
    return CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr) != 0 || Failed();
}

bool NoHardLinks(int error) { return error == ENOSYS || error == EIO; }

// CREATE_NEW fails if the name is taken, so just one of several claimants succeeds. The empty file
// stays behind to hold the name.
bool Claim(const std::string& path) {
    const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) return Failed();
    CloseHandle(h);
    return true;
}

void AtExit(void (*function)()) { std::atexit(function); }

}  // namespace system
}  // namespace hostfiles
