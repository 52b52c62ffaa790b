#pragma once
// The DOS layer's BIOS calls, by a path from the intro's own folder.
#include "../platform/dos/bios.h"
