// The machine's side of what shows its screen to a person (a window, a
// terminal) or keeps it (a recording), and how a program hands it the ones
// it has.  The machine refreshes its displays at 70 Hz of its own clock,
// from inside the intro's own calls; a display never runs alone.
#pragma once

#include <memory>
#include <string>

#include "platform/host/machine/host_input.h"
#include "platform/host/machine/screen.h"
#include "platform/host/machine/settings.h"

namespace vpc {

class Display {
public:
    virtual ~Display() = default;
    // Show the screen as it is now; may deliver host input.
    virtual void Refresh() = 0;
    // The run ends: restore what was changed on the host.  normalEnd is true
    // after exit code 0, when a text screen may be left for the user.
    virtual void Finish(bool /*normalEnd*/) {}
    // Its own input from the host (the terminal's keys): the descriptor, or
    // -1; and whether what came is for the machine to act on (a key, a stop
    // request), taken in without acting on it yet.
    virtual int InputFd() const { return -1; }
    virtual bool InputWaiting() { return false; }
};

// The displays a program gives its machine (each platform layer its own;
// none: a machine without a display).  Every one may be left out.
struct Displays {
    // The screen the settings ask for (ZELMOT_VIDEO; unset, the best there
    // is): chosen says what was opened, nullptr for none; error (naming the
    // setting) when the run cannot start.
    std::unique_ptr<Display> (*openScreen)(const Settings& settings, const Screen& screen, HostInput& input,
                                           Video& chosen, std::string& error) = nullptr;
    // ZELMOT_RECORD; nullptr, with error, when it cannot be made.
    std::unique_ptr<Display> (*openRecorder)(const Settings& settings, const Screen& screen,
                                             std::string& error) = nullptr;
    // A snapshot's picture beside its raw dumps (basePath + an extension),
    // whole or not at all; false, with errno, when it cannot be written.
    bool (*writeSnapshotPicture)(const Screen& screen, const std::string& basePath) = nullptr;
    // After a normal end in a window, which takes its screen with it: the
    // last text screen left on the terminal the program was started from.
    void (*leaveTextScreen)(const Screen& screen) = nullptr;
};

}  // namespace vpc
