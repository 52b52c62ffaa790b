// What shows the virtual PC's screen to a person (a window, a terminal) or
// keeps it (a recording).  The machine calls Refresh at 70 Hz of its own
// clock, from inside the intro's own calls; a display never runs alone.
#pragma once

#include <memory>
#include <string>

#include "platform/host/machine/settings.h"

namespace vpc {

class Machine;

class Display {
public:
    virtual ~Display() = default;
    // Show the machine's state as it is now.  May deliver host input.
    virtual void Refresh(Machine& machine) = 0;
    // The run ends: restore what was changed on the host.  normalEnd is true
    // after exit code 0, when a text screen may be left for the user.
    virtual void Finish(Machine& /*machine*/, bool /*normalEnd*/) {}
    // Its own input from the host (the terminal's keys): the descriptor, or
    // -1; and whether what came is for the machine to act on (a key, a stop
    // request), taken in without acting on it yet.
    virtual int InputFd() const { return -1; }
    virtual bool InputWaiting(Machine& /*machine*/) { return false; }
};

// The screen chosen by ZELMOT_VIDEO (unset: the best available).  Sets
// chosen to what was really opened; nullptr for none.
std::unique_ptr<Display> OpenScreen(const Settings& settings, Video& chosen, std::string& error);

// ZELMOT_RECORD; nullptr when off.
std::unique_ptr<Display> OpenRecorder(const Settings& settings, std::string& error);

// The text screen left on a terminal at `fd` (standard error), in colour, as
// a DOS program's last screen stays: only when fd is a terminal that can
// show it and the machine is in a text mode.
void LeaveTextScreen(int fd, const Machine& machine);

// Extra files a snapshot writes besides its raw dumps (a picture), each
// whole or not at all.  False, with errno, when one cannot be written.
bool WriteSnapshotExtras(const Machine& machine, const std::string& basePath);

}  // namespace vpc
