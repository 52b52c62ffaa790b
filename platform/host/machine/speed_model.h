// The machine's clock and the period speed.  At the period speed each write
// to graphics memory and each file byte costs what it did on the period
// machine, and the debt is slept off (never spun); at max speed the clock
// is the host's.  Refreshes fall due at 70 Hz of the machine's clock.
#pragma once

#include <cstdint>

#include "platform/host/machine/settings.h"

namespace vpc {

// Time is counted in ticks, the cost of one byte written to graphics memory
// on the period machine: 4,480,000 a second, a full screen per 1/70 s.
inline constexpr std::uint64_t TicksPerSecond = 4480000;
inline constexpr std::uint64_t TicksPerMillisecond = TicksPerSecond / 1000;
inline constexpr std::uint64_t TicksPerRefresh = TicksPerSecond / 70;  // 64000
inline constexpr std::uint64_t TicksPerReadByte = 224;                 // 50 us

// The host's nanoseconds and the machine's ticks: 56 ticks every 12,500 ns,
// converted in two steps so that no product overflows.
inline constexpr std::uint64_t TicksPerStep = 56;
inline constexpr std::uint64_t NsPerStep = 12500;
static_assert(TicksPerStep * 1000000000 / NsPerStep == TicksPerSecond);
constexpr std::uint64_t TicksFromNs(std::uint64_t ns) {
    return ns / NsPerStep * TicksPerStep + ns % NsPerStep * TicksPerStep / NsPerStep;
}
constexpr std::uint64_t NsFromTicks(std::uint64_t ticks) {
    return ticks / TicksPerStep * NsPerStep + ticks % TicksPerStep * NsPerStep / TicksPerStep;
}

class SpeedModel {
public:
    // What the clock asks of the machine: a refresh when one is due (only
    // when the machine wants them), and whatever a signal that woke a sleep
    // brought (checkSignals).  Plain functions: no class hierarchy for the
    // page to carry.
    struct Owner {
        void (*refresh)(void* context);
        void (*checkSignals)(void* context);
        void* context;
    };

    SpeedModel(Speed speed, const Owner& owner);

    void WantRefreshes(bool want) { wantRefresh_ = want; }

    // What the machine did, charged at the period speed.
    void GraphicsWritten(std::uint32_t count);
    void FileByteRead();
    // A poll of the keyboard: at max speed the refresh due is done here.
    void Polled();
    void Wait(std::uint16_t milliseconds);

    // Milliseconds since power-on on the machine's clock.
    std::uint64_t Milliseconds() const { return Now() / TicksPerMillisecond; }

    // The clock stands still in between (the window's pause, job control):
    // the run goes on exactly where it was and nothing is caught up.
    void Stop();
    void Start();
    // The speed switch: the clock runs on without a jump.
    void SetSpeed(Speed speed);
    Speed speed() const { return period_ ? Speed::Period : Speed::Max; }

private:
    std::uint64_t RealTicks() const;
    std::uint64_t Now() const { return period_ ? virtualTicks_ : RealTicks(); }
    void Charge(std::uint64_t ticks);
    void SleepUntil(std::uint64_t ticks);
    void RefreshIfDue();

    Owner owner_;
    bool period_;
    bool wantRefresh_ = false;
    std::int64_t startNs_;
    std::int64_t stoppedNs_ = -1;  // when the clock was stopped; -1 when running
    std::uint64_t virtualTicks_ = 0;
    std::uint64_t nextRefresh_ = TicksPerRefresh;
};

}  // namespace vpc
