// The clock, the error stream and the image on a POSIX host.
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/machine/host_process.h"

#ifndef __EMSCRIPTEN__
extern "C" char __executable_start;  // the start of the program image (GNU ld)
#endif

namespace vpc {

std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool SleepUntilNs(std::int64_t ns) {
    timespec target{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) != EINTR;
}

void WriteError(const char* text, std::size_t size) {
    ssize_t ignored = write(STDERR_FILENO, text, size);
    (void)ignored;
}

std::uintptr_t ImageStart() {
#ifdef __EMSCRIPTEN__
    return 0;  // code has no addresses in wasm
#else
    return reinterpret_cast<std::uintptr_t>(&__executable_start);
#endif
}

}  // namespace vpc
