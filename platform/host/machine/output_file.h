// A file the run writes: the trace, the parts of a snapshot, a recording, a
// capture.  A regular file (or a name not yet taken) is written under a
// temporary name in its own folder and renamed into place once complete, so
// a run that fails never costs the old file and never leaves half a file
// under the real name.  Anything else (a FIFO, a terminal, /dev/full) is
// written to directly.
#pragma once

#include <cstddef>
#include <string>

namespace vpc {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

    // False, with errno, when it cannot be made.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    // All of it, or false with errno.
    bool Write(const void* data, std::size_t size);
    // Puts the finished file in place of the old one.  False, with errno.
    bool Commit();
    // Drops what was written; the old file stays as it was.
    void Discard();

private:
    int fd_ = -1;
    std::string target_;     // where it goes
    std::string temporary_;  // empty when written directly
};

}  // namespace vpc
