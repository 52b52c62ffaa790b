// The host's one monotonic clock, for everything that measures or waits:
// the machine's speed model, the displays' pacing and deadlines, the tests
// and the benchmarks.  Its source is the host's (clock_posix.cpp,
// clock_web.cpp).
#pragma once

#include <cstdint>

namespace vpc {

inline constexpr std::int64_t NsPerMs = 1000000;
inline constexpr std::int64_t NsPerSecond = 1000000000;

// Nanoseconds from an arbitrary start; never goes back, and runs on while
// the process is stopped.
std::int64_t MonotonicNs();

// Sleeps until MonotonicNs() reaches ns.  False when a signal woke it
// first: the caller acts on what it brought, then sleeps again.
bool SleepUntilNs(std::int64_t ns);

inline std::int64_t MonotonicMs() { return MonotonicNs() / NsPerMs; }

// Whole milliseconds that cover ns (rounded up), for waits counted in
// milliseconds (poll) that must not end before a deadline.
constexpr int MsCovering(std::int64_t ns) { return ns <= 0 ? 0 : static_cast<int>((ns + NsPerMs - 1) / NsPerMs); }

}  // namespace vpc
