// What the machine asks of the host's process beyond the C++ library: its
// clock, its way of ending by a signal, its error stream, its image.  One
// file per kind of host (clock_posix.cpp and signals_posix.cpp, or the
// *_win32.cpp beside them), chosen by the build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vpc {

// Nanoseconds on a clock that never steps.
std::int64_t MonotonicNs();
// Sleeps until MonotonicNs() reaches ns; false when woken early by a signal
// (or the console's Ctrl-C), which the caller then looks at.
bool SleepUntilNs(std::int64_t ns);
// Ends the process as the signal would have, once the run is finished.
[[noreturn]] void EndBySignal(int signal);
// Straight to standard error, with no buffer or lock (safe in a handler).
void WriteError(const char* text, std::size_t size);
// Where the program's image starts, for code locations.
std::uintptr_t ImageStart();

}  // namespace vpc
