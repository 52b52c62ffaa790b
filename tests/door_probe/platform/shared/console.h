#pragma once
// Shared code reaching into a layer.
#include "platform/host/machine/vga.h"
