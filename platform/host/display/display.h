// The host's displays: a window, the terminal, a GIF recording and PNG
// pictures, each when this build and the host have it.  They show the
// machine through its screen and give keys to its host input
// (platform/host/machine/display_port.h).
#pragma once

#include <memory>
#include <string>

#include "platform/host/machine/display_port.h"

namespace vpc {

// What a host program hands its machine at boot.
Displays HostDisplays();

// The screen chosen by ZELMOT_VIDEO (unset: the best available).  Sets
// chosen to what was really opened; nullptr for none.
std::unique_ptr<Display> OpenScreen(const Settings& settings, const Screen& screen, HostInput& input, Video& chosen,
                                    std::string& error);

// ZELMOT_RECORD; nullptr when off.
std::unique_ptr<Display> OpenRecorder(const Settings& settings, const Screen& screen, std::string& error);

// The text screen left on a terminal at `fd` (standard error), in colour, as
// a DOS program's last screen stays: only when fd is a terminal that can
// show it and the machine is in a text mode.
void LeaveTextScreen(int fd, const Screen& screen);

// The picture a snapshot writes besides its raw dumps, whole or not at all.
// False, with errno, when it cannot be written.
bool WriteSnapshotPicture(const Screen& screen, const std::string& basePath);

}  // namespace vpc
