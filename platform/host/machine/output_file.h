// A file the run writes: the trace, the parts of a snapshot, a recording, a
// capture.  Written whole, then put in place (hostfiles/whole_file.h): a run
// that fails never costs the old file and never leaves half a file under
// the real name; a FIFO, a terminal or a device is written to directly.
#pragma once

#include "hostfiles/whole_file.h"

namespace vpc {

using OutputFile = hostfiles::WholeFile;
using hostfiles::GaveWay;
using hostfiles::RemoveTemporaries;
using hostfiles::WriteFailure;

// A write to an output that is not a regular file waits while its reader
// takes nothing, but never past what the machine has to act on (a signal,
// a key on the terminal): it then gives way, and what the reader did not
// take is lost to that output alone.  An open waiting for a FIFO's reader
// gives way to a signal that ends the run.  Set by the machine.
struct OutputWait {
    // Another descriptor whose input ends the wait too (the terminal's
    // keys), or -1.
    int (*watch)() = nullptr;
    // True when the write is to give way now.
    bool (*giveWay)() = nullptr;
};
void SetOutputWait(const OutputWait& wait);

}  // namespace vpc
