// Files written whole, then put in place: the outputs of the virtual PC
// (trace, snapshots, recordings, captures) and of the tools.  A regular
// file (or a name not yet taken) is written under a temporary name in its
// own folder and renamed into place once complete, so a failure never
// costs the old file and the real name never holds half a file.  Anything
// else (a FIFO, a terminal, /dev/full) is written to directly.
//
// Host code for any system: what it asks of the system is in system.h.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

namespace hostfiles {

// How a write to an output that is not a regular file waits while its
// reader takes nothing.  Without hooks it waits for as long as that takes,
// as a blocking write would.  Set once for the process (the virtual PC
// sets it at boot).
struct Waiting {
    // Another descriptor whose input ends the wait too (the terminal's
    // keys), or -1.
    int (*watch)() = nullptr;
    // True when the write is to give way now: it fails with GaveWay, and
    // what the reader did not take is lost to that output alone.
    bool (*giveWay)() = nullptr;
    // True when an open interrupted by a signal (a FIFO waiting for its
    // reader) is to fail rather than be tried again.
    bool (*stopOpening)() = nullptr;
};
void SetWaiting(const Waiting& waiting);

// The errno of a write that gave way.
inline constexpr int GaveWay = EINTR;
// What went wrong with an output, for its one line: strerror, or the
// reader that stopped reading.
std::string WriteFailure(int error);

// Removes the temporary file of every output not yet put in place, for the
// ways out that skip destructors (std::exit past an output being written,
// _Exit, a signal).  Async-signal-safe; also run at exit.
void RemoveTemporaries();

struct Options {
    // A new file's permissions, less the umask.  A file replaced keeps its
    // own (without set-user-ID, set-group-ID and sticky bits).
    unsigned newMode = 0666;
    // A name that is a link to nothing: the file is made where the links
    // end, keeping the link (true), or the link itself is replaced by the
    // file (false).  A link to a file is always followed.
    bool followDanglingLinks = false;
};

// Where an output named path is written: the file its links lead to when
// there is one, else, with followDanglingLinks, the end of its links.
std::string OutputTarget(const std::string& path, const Options& options = {});

class WholeFile {
public:
    WholeFile() = default;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile() { Discard(); }

    // False, with errno, when it cannot be made.
    bool Open(const std::string& path, const Options& options = {});
    bool IsOpen() const { return fd_ >= 0; }
    // All of it, or false with errno (GaveWay: see Waiting).
    bool Write(const void* data, std::size_t size);
    // Puts the finished file in place of the old one.  False, with errno.
    bool Commit();
    // Drops what was written; the old file stays as it was.
    void Discard();

private:
    void Forget();

    int fd_ = -1;
    std::string target_;     // where it goes
    std::string temporary_;  // empty when written directly
    int slot_ = -1;          // among the temporaries RemoveTemporaries knows
};

// Gives the finished file `from` the name `to` only if no file has that
// name, even one made at the same moment: true once done; false with
// EEXIST when the name is taken (`from` is kept), or another errno.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace hostfiles
