#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/host/machine/code_location.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the start of the program image (mingw's ld)

namespace vpc {

std::string CodeLocation(const void* returnAddress) {
    const auto image = reinterpret_cast<std::uintptr_t>(&__ImageBase);
    const auto at = reinterpret_cast<std::uintptr_t>(returnAddress);
    const std::uintptr_t offset = at >= image ? at - image : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>((offset >> 16) & 0xFFFF),
                  static_cast<unsigned>(offset & 0xFFFF));
    return text;
}

}  // namespace vpc
