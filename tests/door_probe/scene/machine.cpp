// The virtual PC's machine, reached past the door.
#include "platform/host/machine/machine.h"
