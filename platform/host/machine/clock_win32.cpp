// The clock on Windows: the performance counter, and a waitable timer
// that the console's Ctrl-C wakes early (wake_win32.h).
#include <windows.h>

#include "platform/host/machine/clock.h"
#include "platform/host/machine/wake_win32.h"

namespace vpc {

namespace {

// Debian's mingw headers lack it.
constexpr DWORD HighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

std::int64_t Frequency() {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

HANDLE Timer() {
    static HANDLE timer = [] {
        HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, HighResolutionTimer, TIMER_ALL_ACCESS);
        // Older systems (and wine) may not have the high-resolution kind.
        if (t == nullptr) t = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        return t;
    }();
    return timer;
}

}  // namespace

HANDLE WakeEvent() {
    static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

std::int64_t MonotonicNs() {
    static const std::int64_t frequency = Frequency();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::int64_t seconds = now.QuadPart / frequency;
    return seconds * NsPerSecond + (now.QuadPart % frequency) * NsPerSecond / frequency;
}

bool SleepUntilNs(std::int64_t ns) {
    const std::int64_t left = ns - MonotonicNs();
    if (left <= 0) return true;
    const HANDLE handles[2] = {Timer(), WakeEvent()};
    if (handles[0] == nullptr) {
        // No timer: whole milliseconds, rounded up.
        return WaitForSingleObject(handles[1], static_cast<DWORD>((left + 999999) / 1000000)) == WAIT_TIMEOUT;
    }
    LARGE_INTEGER due{};
    due.QuadPart = -((left + 99) / 100);  // relative, in 100 ns
    SetWaitableTimer(handles[0], &due, 0, nullptr, nullptr, FALSE);
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    return woke != WAIT_OBJECT_0 + 1;
}

}  // namespace vpc
