// The page's displays: its canvas, and no recording.
#pragma once

#include <cstdint>

#include "platform/host/machine/display_port.h"

namespace vpc {

Displays PageDisplays();

// What the page's script sees of its machine and hands it: the screen as
// the displays see it, where keys go, and the frames and the clock.
struct PageMachine {
    const Screen* screen = nullptr;
    HostInput* input = nullptr;
    std::uint64_t (*frames)() = nullptr;        // the intro's keyboard polls
    std::uint64_t (*milliseconds)() = nullptr;  // since power-on on the machine's clock
};
// Once the machine is booted; until then the script sees none.
void ShowPageMachine(const PageMachine& machine);

}  // namespace vpc
