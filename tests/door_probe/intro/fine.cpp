// What the intro may include: this file passes.
#include <cstdint>

#include "assets/trailer.h"
#include "platform/far_buffer.h"
#include "platform/platform.h"
