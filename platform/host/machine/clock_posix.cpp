#include <time.h>

#include <cerrno>

#include "platform/host/machine/clock.h"

namespace vpc {

std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * NsPerSecond + ts.tv_nsec;
}

bool SleepUntilNs(std::int64_t ns) {
    const timespec target{static_cast<time_t>(ns / NsPerSecond), static_cast<long>(ns % NsPerSecond)};
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) != EINTR;
}

}  // namespace vpc
