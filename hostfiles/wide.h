// Windows: the program's strings are UTF-8, the system's paths UTF-16.
#pragma once

#include <string>

namespace hostfiles {

std::wstring Wide(const std::string& text);
std::string Narrow(const wchar_t* text);
// Into a buffer of `size` wide characters, with no allocation (for
// handlers); false when it does not fit.
bool WideInto(const char* text, wchar_t* buffer, int size);

}  // namespace hostfiles
