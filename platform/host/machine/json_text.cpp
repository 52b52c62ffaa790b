/*
 * Builds the literal in one pass, escaping quotes, backslashes and control bytes; other bytes,
 * UTF-8 sequences included, pass through unchanged.
 */
#include "platform/host/machine/json_text.h"

namespace vpc {

std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char ch : utf8) {
        // Where char is signed, bytes from 80h up would otherwise compare below 20h.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

}  // namespace vpc
