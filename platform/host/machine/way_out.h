// What has to be finished when a run ends, however it ends (the intro's
// exit, a run-time error, Ctrl-Break, a signal, a full host, the display
// gone): each output adds its step when it opens, and the steps run in the
// order they were added, each once.  Adding is done at boot, so the way out
// itself needs no memory.
#pragma once

#include <cstddef>

namespace vpc {

class WayOut {
public:
    // code: the run's exit code (0: a normal end, when a text screen may be
    // left for the user).  A plain function and what it acts on: the way
    // out stays small on the page.
    using Step = void (*)(void* context, int code);

    // There are few: one for each output and the machine's own.
    static constexpr std::size_t MaxSteps = 8;

    void Add(Step step, void* context) {
        if (count_ < MaxSteps) steps_[count_++] = {step, context};
    }

    // Runs the steps not run yet.  A step may end the process before it
    // returns (a hold whose display goes away): what ends it then runs the
    // rest with a call of its own.
    void Run(int code) {
        while (next_ < count_) {
            const Entry& entry = steps_[next_++];
            entry.step(entry.context, code);
        }
    }

private:
    struct Entry {
        Step step;
        void* context;
    };
    Entry steps_[MaxSteps] = {};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

}  // namespace vpc
