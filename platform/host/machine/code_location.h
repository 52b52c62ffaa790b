// Where the run-time error report says a failing call was: its return
// address's distance from the start of the program image, as SSSS:OOOO.
#pragma once

#include <string>

namespace vpc {

std::string CodeLocation(const void* returnAddress);

}  // namespace vpc
