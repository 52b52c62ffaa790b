// What the whole files ask of the system, each call a thin wrapper over
// one system call: posix.cpp is the POSIX one, win32.cpp Windows'.  Failures leave errno set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostfiles/whole_file.h"

namespace hostfiles::system {

enum class Kind { Missing, Regular, Folder, Other };

struct Found {
    Kind kind = Kind::Missing;
    unsigned mode = 0;  // the permission bits
    int error = 0;      // why nothing was found (ENOENT: no such file)
    // Which file it is: two paths with the same are one file.
    std::uint64_t device = 0, inode = 0;
};
inline bool SameFile(const Found& a, const Found& b) {
    return a.kind != Kind::Missing && b.kind != Kind::Missing && a.device == b.device && a.inode == b.inode;
}

// What the path names, through its links.
Found Look(const std::string& path);
// The text of the link path, or false when path is no link.
bool ReadLink(const std::string& path, std::string& text);
// The path without links, "." or "..", or empty when it cannot be had.
std::string RealPath(const std::string& path);
bool MayWrite(const std::string& path);
// Whether files may be made in the folder (and looked for there).
bool MayMakeIn(const std::string& folder);
// A new folder (the mode the umask leaves of `mode`); EEXIST when the
// name is taken.
bool MakeFolder(const std::string& path, unsigned mode = 0777);
// The names in a folder, "." and ".." among them; false when it cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// The folder relative paths start from, or empty.
std::string CurrentFolder();
// True when path names a file from the root (or a drive) on.
bool IsAbsolute(const std::string& path);

// Opened to read without waiting for anything (a FIFO's writer); -1 on
// failure.  The reads: what was read, 0 at the end, -1 on failure.
int OpenToRead(const std::string& path);
long Read(int fd, void* data, std::size_t size);
// What the open file is (its kind and size).
Found LookAt(int fd, unsigned long long& size);
bool Sync(int fd);

// The permissions a file made with `requested` gets.
unsigned NewFileMode(unsigned requested);

// An existing file that is not a regular one, opened to write without
// waiting to write (the open itself may wait for a FIFO's reader); -1 on
// failure, EINTR included.
int OpenDirect(const std::string& path);
// Makes and opens a new file from pattern, whose last six characters are
// XXXXXX and are replaced; -1 on failure.
int MakeTemporary(std::string& pattern);
bool SetMode(int fd, unsigned mode);
// One write: what it took, or -1 (EINTR, EAGAIN as the system says).
long Write(int fd, const void* data, std::size_t size);
// Waits until fd takes bytes again, or an error the next write will tell:
// true; false when the wait gave way.
bool AwaitRoom(int fd, const Waiting& waiting);
// True also when the close was interrupted (the descriptor is gone then).
bool Close(int fd);
bool Rename(const std::string& from, const std::string& to);
// Async-signal-safe.
void Remove(const char* path);
// A second name for the file; EEXIST when the name is taken.
bool Link(const std::string& from, const std::string& to);
// True when the error of Link says this file system has no hard links.
bool NoHardLinks(int error);
// Makes an empty file of that name, failing with EEXIST when it exists.
bool Claim(const std::string& path);
void AtExit(void (*function)());

}  // namespace hostfiles::system
