// What a run-time error means on this host, in one line for standard error:
// the report itself ("Runtime error 002 at ...") only gives a DOS number.
#pragma once

#include <cstdint>
#include <string>

namespace vpc {

// path: the host path of the last file the machine opened; heap: its free
// heap at power-on; hostRefused: the heap was full because the host had no
// memory to give, not because the program asked for more than it has.
std::string ExplainRunError(std::uint16_t number, const std::string& path, std::uint32_t heap,
                            bool hostRefused = false);

}  // namespace vpc
