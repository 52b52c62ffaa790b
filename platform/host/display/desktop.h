// Whether the desktop the environment names (DISPLAY, WAYLAND_DISPLAY)
// answers, asked before SDL is: SDL falls back to drawing nowhere when none
// does, and waits without end on a server that accepts but never replies.
#pragma once

#include <string>

namespace vpc {

// True when a desktop is named at all (or SDL_VIDEODRIVER is set).
bool DesktopNamed();

// The asking connection to an X server, kept open until SDL has its own:
// a server starts anew when its last client leaves (unless told not to),
// turning away whoever connects meanwhile, and one told to end then is
// gone.  Closed by Release or at the end of its scope.
class DesktopHold {
public:
    DesktopHold() = default;
    ~DesktopHold() { Release(); }
    DesktopHold(const DesktopHold&) = delete;
    DesktopHold& operator=(const DesktopHold&) = delete;
    void Keep(int fd);
    void Release();

private:
    int fd_ = -1;
};

// True when the named X server completes its connection set-up, or the
// Wayland compositor's socket accepts, within timeoutMs.  Otherwise false,
// with why.  With hold, the X server's connection stays open in it.
bool DesktopAnswers(int timeoutMs, std::string& why, DesktopHold* hold = nullptr);

// The X server for a DISPLAY value; the unix socket path or host and TCP port.
struct XServerAddress {
    bool local = false;
    std::string path;  // local: /tmp/.X11-unix/XN
    std::string host;  // otherwise
    int port = 0;
};
bool ParseXDisplay(const std::string& display, XServerAddress& out);

}  // namespace vpc
