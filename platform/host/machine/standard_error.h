// The host's standard error, written without the C library's buffer and
// without allocating (standard_error_posix.cpp): lines that must get out
// when nothing else may run, and whether a person sees them as they come.
#pragma once

#include <cstddef>

namespace vpc {

// As much of the bytes as standard error takes; a signal or no standard
// error loses the rest.
void WriteStandardError(const char* data, std::size_t size);
bool StandardErrorIsTerminal();

}  // namespace vpc
