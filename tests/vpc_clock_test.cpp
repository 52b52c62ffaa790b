// The machine's clock across a pause (the window's, a stopped terminal
// program): it stands still in between, whatever speed is chosen while it
// stands, and goes on from where it stood.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>

#include "machine_fixture.h"
#include "platform/host/machine/clock.h"

namespace zelmot_test {
namespace {

using vpc::MonotonicMs;

// Lets the host's clock run on by milliseconds (the pause's length).
void LetTimePass(int milliseconds) {
    const std::int64_t until = MonotonicMs() + milliseconds;
    while (MonotonicMs() < until) {
        const timespec step{0, 1000000};
        nanosleep(&step, nullptr);
    }
}

TEST(MachineClock, ASpeedChosenWhilePausedTakesOverWhereTheClockStood) {
    struct Case {
        const char* name;
        vpc::Speed from, to;
    };
    const Case cases[] = {
        {"period to max", vpc::Speed::Period, vpc::Speed::Max},
        {"max to period", vpc::Speed::Max, vpc::Speed::Period},
    };
    constexpr int Paused = 200;
    for (const Case& c : cases) {
        vpc::Settings s = HeadlessSettings();
        s.speed = c.from;
        const std::int64_t booted = MonotonicMs();
        vpc::Machine& m = BootMachine(s);
        const std::uint64_t before = m.Milliseconds();
        m.StopClock();
        const std::int64_t stopped = MonotonicMs();
        LetTimePass(Paused / 2);
        m.SetSpeed(c.to);
        EXPECT_EQ(m.speed(), c.to) << c.name;
        LetTimePass(Paused / 2);
        const std::int64_t started = MonotonicMs();
        m.StartClock();
        const std::uint64_t after = m.Milliseconds();
        // No time paused is on the clock, and it has not gone back.
        EXPECT_GE(after + 1, before) << c.name;
        EXPECT_LE(static_cast<std::int64_t>(after), (MonotonicMs() - booted) - (started - stopped) + 3) << c.name;
    }
}

}  // namespace
}  // namespace zelmot_test
