// The host's side of the machine's files (files_posix.cpp): a file opened
// to read, judged as DOS judges an open for reading and writing, its size,
// reads at a position, the close.  Another host puts its own file beside it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vpc::host_file {

// A regular file the user may write, opened to read: dos_error::None, with
// its descriptor and size; otherwise the DOS error, and nothing open.
std::uint16_t Open(const char* name, int& fd, std::uint64_t& size);
bool Size(int fd, std::uint64_t& size);
// Up to size bytes at `at`: how many (0 at the end), or -1.
long ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t at);
void Close(int fd);

}  // namespace vpc::host_file
