// The page's displays: its canvas, and no recording.
#pragma once

#include "platform/host/machine/display_port.h"

namespace vpc {

Displays PageDisplays();

}  // namespace vpc
