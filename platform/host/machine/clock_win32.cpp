// The clock, the error stream and the image on Windows.
#include <windows.h>

#include "platform/host/machine/host_process.h"
#include "platform/host/machine/wake_win32.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the start of the program image (mingw's ld)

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

std::int64_t MonotonicNs() {
    static const std::int64_t frequency = Frequency();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::int64_t seconds = now.QuadPart / frequency;
    return seconds * 1000000000 + (now.QuadPart % frequency) * 1000000000 / frequency;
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

void WriteError(const char* text, std::size_t size) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
}

std::uintptr_t ImageStart() { return reinterpret_cast<std::uintptr_t>(&__ImageBase); }

}  // namespace vpc
