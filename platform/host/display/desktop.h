// Whether the desktop the environment names (DISPLAY, WAYLAND_DISPLAY)
// answers, asked before SDL is: SDL falls back to drawing nowhere when none
// does, and waits without end on a server that accepts but never replies.
#pragma once

#include <string>

namespace vpc {

// True when a desktop is named at all (or SDL_VIDEODRIVER is set).
bool DesktopNamed();

// True when the named X server completes its connection set-up, or the
// Wayland compositor's socket accepts, within timeoutMs.  Otherwise false,
// with why.
bool DesktopAnswers(int timeoutMs, std::string& why);

// How long a desktop has to answer before a window is given up.  A loaded
// machine's X server may take over a second; one that has not answered in
// five is taken to be stalled.  (A signal ends a run at any time of the
// wait.)  Only the tests' own program changes it.
int DesktopWait();
void SetDesktopWaitForTests(int milliseconds);

// The X server for a DISPLAY value; the unix socket path or host and TCP port.
struct XServerAddress {
    bool local = false;
    std::string path;  // local: /tmp/.X11-unix/XN
    std::string host;  // otherwise
    int port = 0;
};
bool ParseXDisplay(const std::string& display, XServerAddress& out);

}  // namespace vpc
