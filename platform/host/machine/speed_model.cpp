#include "platform/host/machine/speed_model.h"

#include <algorithm>

#include "platform/host/machine/clock.h"

namespace vpc {

SpeedModel::SpeedModel(Speed speed, const Owner& owner)
    : owner_(owner), period_(speed == Speed::Period), step_(period_ ? PeriodStep : MaxStep), startNs_(MonotonicNs()) {}

std::uint64_t SpeedModel::RealTicks() const {
    // A stopped clock stands where it stopped: a speed changed meanwhile
    // (the window's pause) takes over from there, not from the time paused.
    const std::int64_t at = stoppedNs_ >= 0 ? stoppedNs_ : MonotonicNs();
    return TicksFromNs(static_cast<std::uint64_t>(at - startNs_));
}

void SpeedModel::SleepUntil(std::uint64_t ticks) {
    const std::int64_t target = startNs_ + static_cast<std::int64_t>(NsFromTicks(ticks));
    while (!SleepUntilNs(target)) owner_.checkSignals(owner_.context);
}

void SpeedModel::Charge(std::uint64_t ticks) {
    virtualTicks_ += ticks;
    const std::uint64_t real = RealTicks();
    // A host that fell far behind (stopped, swapped) does not race to catch up.
    constexpr std::uint64_t MaxLag = TicksPerSecond / 20;
    if (real > virtualTicks_ + MaxLag) {
        virtualTicks_ = real - MaxLag;
        if (nextRefresh_ < virtualTicks_)
            nextRefresh_ = virtualTicks_ - virtualTicks_ % TicksPerRefresh + TicksPerRefresh;
    }
    while (virtualTicks_ >= nextRefresh_) {
        SleepUntil(nextRefresh_);
        nextRefresh_ += TicksPerRefresh;
        if (wantRefresh_) owner_.refresh(owner_.context);
    }
    // The debt is paid once it is worth a sleep.
    constexpr std::uint64_t Allowance = 2 * TicksPerMillisecond;
    if (virtualTicks_ > real + Allowance) SleepUntil(virtualTicks_);
}

void SpeedModel::ChargeWork(std::uint64_t ticks) {
    const SpeedStep& step = SpeedSteps[step_];
    if (step.costNum == step.costDen) {
        Charge(ticks);
        return;
    }
    workLeft_ += ticks * step.costNum;
    const std::uint64_t whole = workLeft_ / step.costDen;
    workLeft_ %= step.costDen;
    Charge(whole);
}

void SpeedModel::RefreshIfDue() {
    if (!wantRefresh_) return;
    const std::uint64_t now = RealTicks();
    if (now < nextRefresh_) return;
    nextRefresh_ = now - now % TicksPerRefresh + TicksPerRefresh;
    owner_.refresh(owner_.context);
}

void SpeedModel::GraphicsWritten(std::uint32_t count) {
    if (period_) {
        ChargeWork(count);
    } else {
        RefreshIfDue();
    }
}

void SpeedModel::FileByteRead() {
    if (period_) ChargeWork(TicksPerReadByte);
}

void SpeedModel::Polled() {
    if (!period_) RefreshIfDue();
}

void SpeedModel::Wait(std::uint16_t milliseconds) {
    if (period_) {
        Charge(milliseconds * TicksPerMillisecond);
        SleepUntil(virtualTicks_);
        return;
    }
    const std::uint64_t until = RealTicks() + milliseconds * TicksPerMillisecond;
    while (true) {
        const std::uint64_t now = RealTicks();
        if (now >= until) break;
        SleepUntil(wantRefresh_ && nextRefresh_ < until ? std::max(nextRefresh_, now) : until);
        RefreshIfDue();
        owner_.checkSignals(owner_.context);
    }
}

void SpeedModel::Stop() {
    if (stoppedNs_ < 0) stoppedNs_ = MonotonicNs();
}

void SpeedModel::Start() {
    if (stoppedNs_ < 0) return;
    startNs_ += MonotonicNs() - stoppedNs_;
    stoppedNs_ = -1;
}

void SpeedModel::SetStep(int step) {
    step = std::clamp(step, 0, MaxStep);
    const bool period = step != MaxStep;
    step_ = step;
    if (period == period_) return;
    const std::uint64_t now = Now();
    if (period) {
        // The virtual clock takes over from the real one where it stands.
        virtualTicks_ = now;
    } else {
        // The real clock is set to where the virtual one was: no debt to sleep off.
        const std::uint64_t real = RealTicks();
        startNs_ -= static_cast<std::int64_t>(NsFromTicks(now)) - static_cast<std::int64_t>(NsFromTicks(real));
    }
    period_ = period;
}

}  // namespace vpc
