// The console's display on Windows.  Not yet: a console run is headless.
#include "platform/host/display/displays.h"
#include "platform/host/machine/machine.h"

namespace vpc {

bool TerminalAttached() { return false; }

bool TerminalCanShow(std::string&) { return true; }

std::unique_ptr<Display> OpenTerminal(const Settings&, const Screen&, HostInput&, std::string& why) {
    why = "this build has no console display yet";
    return nullptr;
}

void LeaveTextScreen(int, const Screen&) {}

}  // namespace vpc
