// The scripted key events of ZELMOT_KEYS, due at the start, by poll number
// or by the machine's clock.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/machine/settings.h"

namespace vpc {

class KeyScript {
public:
    explicit KeyScript(const std::vector<KeyEvent>& events);

    // Events at start, in the order given.
    const std::vector<KeyEvent>& AtStart() const { return start_; }
    bool HasTimed() const { return nextTimed_ < timed_.size(); }
    bool HasPolled() const { return nextPolled_ < polled_.size(); }

    // Calls deliver(event) for each event due at this poll number.
    template <typename F>
    void DuePolls(std::uint64_t poll, F&& deliver) {
        while (nextPolled_ < polled_.size() && polled_[nextPolled_].at <= poll) {
            deliver(polled_[nextPolled_++]);
        }
    }
    template <typename F>
    void DueTime(std::uint64_t milliseconds, F&& deliver) {
        while (nextTimed_ < timed_.size() && timed_[nextTimed_].at <= milliseconds) {
            deliver(timed_[nextTimed_++]);
        }
    }

private:
    std::vector<KeyEvent> start_, polled_, timed_;
    std::size_t nextPolled_ = 0, nextTimed_ = 0;
};

}  // namespace vpc
