// A file the run writes: the trace, the parts of a snapshot, a recording, a
// capture.  A regular file (or a name not yet taken) is written under a
// temporary name in its own folder and renamed into place once complete, so
// a run that fails never costs the old file and never leaves half a file
// under the real name.  Anything else (a FIFO, a terminal, /dev/full) is
// written to directly.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

namespace vpc {

// A write to an output that is not a regular file waits while its reader
// takes nothing, but never past what the machine has to act on (a signal,
// a key on the terminal): it then gives way, and what the reader did not
// take is lost to that output alone.  Set by the machine.
struct OutputWait {
    // Another descriptor whose input ends the wait too (the terminal's
    // keys), or -1.
    int (*watch)() = nullptr;
    // True when the write is to give way now.
    bool (*giveWay)() = nullptr;
};
void SetOutputWait(const OutputWait& wait);

// The errno of a write that gave way to the machine.
inline constexpr int GaveWay = EINTR;
// What went wrong with an output, for its one line: strerror, or the reader
// that stopped reading.
std::string WriteFailure(int error);

// Removes the temporary file of every output not yet put in place, for the
// ways out that skip destructors (std::exit past a snapshot being written,
// _Exit, a signal during start-up).  Async-signal-safe.
void RemoveTemporaries();

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

    // False, with errno, when it cannot be made.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    // All of it, or false with errno (GaveWay: see OutputWait).
    bool Write(const void* data, std::size_t size);
    // Puts the finished file in place of the old one.  False, with errno.
    bool Commit();
    // Drops what was written; the old file stays as it was.
    void Discard();

private:
    // Waits for room in a file written directly; false when it gives way.
    bool AwaitReader() const;
    void Forget();

    int fd_ = -1;
    std::string target_;     // where it goes
    std::string temporary_;  // empty when written directly
    int slot_ = -1;          // among the temporaries RemoveTemporaries knows
};

}  // namespace vpc
