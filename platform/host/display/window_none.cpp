// A build without SDL2: no window, and so no desktop to expect one on.
#include "platform/host/display/desktop.h"
#include "platform/host/display/displays.h"

namespace vpc {

const bool WindowBuilt = false;

bool DesktopNamed() { return false; }

std::unique_ptr<Display> OpenWindow(const Settings&, const Screen&, HostInput&, std::string& why) {
    why = "this build has none: it was built without SDL2";
    return nullptr;
}

}  // namespace vpc
