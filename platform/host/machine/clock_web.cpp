// The page's clock: the browser's monotonic time, and sleeps that give the
// thread back to the page (the intro resumes from its event loop).
#include <emscripten.h>
#include <time.h>

#include "platform/host/machine/clock.h"

namespace vpc {

std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * NsPerSecond + ts.tv_nsec;
}

bool SleepUntilNs(std::int64_t ns) {
    const std::int64_t left = ns - MonotonicNs();
    if (left > 0) emscripten_sleep(static_cast<unsigned>(MsCovering(left)));
    return true;
}

}  // namespace vpc
