// Code page 437, the PC's character set: the characters its bytes show, as
// Unicode and as UTF-8 text for people.
#pragma once

#include <cstdint>
#include <string>

namespace vpc {

// The Unicode character a code page 437 byte shows as.  Bytes below 20h are
// the glyphs the VGA draws for them (a smiley for 01h, ...); 00h is blank.
char32_t Cp437ToUnicode(std::uint8_t byte);

void AppendUtf8(std::string& out, char32_t c);

// Bytes as UTF-8 text, for people.  Control bytes 00h-1Fh stay controls.
std::string Cp437ToUtf8(const char* bytes, std::size_t length);

}  // namespace vpc
