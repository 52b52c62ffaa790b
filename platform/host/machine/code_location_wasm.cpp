// Code has no addresses in wasm (the services pass none): every report is at 0000:0000.
#include "platform/host/machine/code_location.h"

namespace vpc {

std::string CodeLocation(const void*) { return "0000:0000"; }

}  // namespace vpc
