// Windows: the console's Ctrl-C and close come on a thread of their own;
// this event wakes the machine's sleep for them.
#pragma once

#include <windows.h>

namespace vpc {

HANDLE WakeEvent();

}  // namespace vpc
