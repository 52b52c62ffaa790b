// A small reader of PC Screen Font files (versions 1 and 2, optionally
// gzip-compressed), the format of the Linux console fonts.  Used at build
// time to turn the installed VGA console fonts into CP437 glyph tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vpc {

struct PsfFont {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    // glyphCount glyphs of height * bytesPerRow bytes, rows top first, bit 7
    // of a row's first byte leftmost.
    std::vector<std::uint8_t> glyphs;
    int glyphCount = 0;
    // Unicode character -> glyph index, from the font's table (sorted by
    // character).  Multi-character sequences are left out.
    std::vector<std::pair<char32_t, int>> unicode;

    // The glyph for a character, or -1.
    int Find(char32_t c) const;
    const std::uint8_t* Glyph(int index) const {
        return glyphs.data() + static_cast<std::size_t>(index) * height * bytesPerRow;
    }
};

// Parses a font from its bytes (gzip layer already removed).  Returns an
// empty string on success, else what is wrong.
std::string ParsePsf(const std::vector<std::uint8_t>& bytes, PsfFont& out);

// Reads a file, gunzipping it when it starts with the gzip magic.
std::string ReadPsfFile(const std::string& path, PsfFont& out);

}  // namespace vpc
