// The tools' files. An input is judged by what was opened, never waits
// (a FIFO) and never reads without end (a device); an output takes the old
// file's place only once it is complete.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostfiles/whole_file.h"

namespace zelmot {

// The whole of a regular file of at most maxBytes. Anything else, a folder,
// a FIFO, a device or a larger file, is refused naming the path.
std::vector<std::uint8_t> ReadInputFile(const std::string& path, std::size_t maxBytes);

// The last `count` bytes of a regular file (all of it when shorter).
std::vector<std::uint8_t> ReadFileTail(const std::string& path, std::size_t count);

// A file being written (hostfiles/whole_file.h): a regular file (or a name
// not yet taken) is written under a temporary name in its own folder and
// renamed into place once complete, so a failure never costs the old file
// and the real name never holds half a file; a link is followed, to the
// file it names (replaced, keeping its permissions) or to where its chain
// ends. Anything else (a FIFO, a terminal, /dev/null) is written to
// directly.
using hostfiles::WholeFile;

// How the tools' outputs are opened; a new file gets `mode` less the umask.
constexpr hostfiles::Options OutputOptions(unsigned mode = 0666) { return {mode, true}; }

// The whole of `bytes` into `path` through WholeFile, or an AssetError
// naming the path.
void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode = 0666);

// Whether `path` could be written as an output, checked before work is
// spent on it: an AssetError when it is a folder or its folder is missing.
void CheckOutputPath(const std::string& path);

// Whether `path` is "-" or names the file standard output already is
// (/dev/stdout, or the same file by another name).
bool IsStandardOutput(const std::string& path);

// Text from outside (file names, decoder messages) made safe for a
// terminal: control characters, invalid UTF-8 and the marks that reorder
// text are shown as \xNN.
std::string Printable(std::string_view text);

}  // namespace zelmot
