// Text in the trace's JSON.
#pragma once

#include <string>

namespace vpc {

// A JSON string literal, quotes included, of already-UTF-8 text.
std::string JsonString(const std::string& utf8);

}  // namespace vpc
