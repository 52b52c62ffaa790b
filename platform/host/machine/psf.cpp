/*
 * Reads a console font into a PsfFont. ReadPsfFile collects the bytes through zlib and passes them
 * to ParsePsf, which clears the result and picks ParsePsf1 or ParsePsf2 by the leading bytes. Both
 * copy the glyphs first, then read the character table if the font has one and sort it, as Find's
 * binary search needs. Errors come back as text; the font may then be partly filled.
 */
#include "platform/host/machine/psf.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace vpc {

namespace {

// Little-endian. The top byte is widened to unsigned before its shift, since 80h or more shifted
// by 24 does not fit an int.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }

// One UTF-8 character from [at, end); false on a malformed one.
bool DecodeUtf8(const std::uint8_t*& at, const std::uint8_t* end, char32_t& c) {
    // Reads without a check, so the caller makes sure that at is not at the end.
    const std::uint8_t lead = *at++;
    int extra = 0;
    if (lead < 0x80) {
        c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1F;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0F;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07;
        extra = 3;
    } else {
        return false;
    }
    for (; extra > 0; --extra) {
        if (at == end || (*at & 0xC0) != 0x80) return false;
        // Six bits from each following byte: E2 82 AC gives 2, then 82h, then 20ACh.
        c = (c << 6) | (*at++ & 0x3F);
    }
    return true;
}

// A stable sort keeps entries for the same character in glyph order, so Find returns the lowest
// glyph that lists it.
void SortTable(PsfFont& font) {
    std::stable_sort(font.unicode.begin(), font.unicode.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::string ParsePsf1(const std::vector<std::uint8_t>& bytes, PsfFont& out) {
    if (bytes.size() < 4) return "truncated header";
    const std::uint8_t mode = bytes[2];
    out.width = 8;
    out.bytesPerRow = 1;
    out.height = bytes[3];
    out.glyphCount = (mode & 0x01) ? 512 : 256;
    const std::size_t glyphBytes = static_cast<std::size_t>(out.glyphCount) * out.height;
    // 256 glyphs of 16 rows take 4096 bytes, so such a file has at least 4100.
    if (out.height == 0 || bytes.size() < 4 + glyphBytes) return "truncated glyphs";
    out.glyphs.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(glyphBytes));
    // Without either table bit the font is complete, and Find will return -1 for every character.
    if ((mode & 0x06) == 0) return {};
    // Per glyph: 16-bit characters, FFFEh before each sequence, FFFFh last.
    std::size_t at = 4 + glyphBytes;
    for (int glyph = 0; glyph < out.glyphCount; ++glyph) {
        bool inSequence = false;
        while (true) {
            if (at + 2 > bytes.size()) return "truncated Unicode table";
            const unsigned value = bytes[at] | (bytes[at + 1] << 8);
            at += 2;
            if (value == 0xFFFF) break;
            if (value == 0xFFFE) {
                // The flag stays set until the glyph's FFFFh, so nothing after the first sequence
                // mark enters the table.
                inSequence = true;
            } else if (!inSequence) {
                out.unicode.emplace_back(static_cast<char32_t>(value), glyph);
            }
        }
    }
    SortTable(out);
    return {};
}

std::string ParsePsf2(const std::vector<std::uint8_t>& bytes, PsfFont& out) {
    if (bytes.size() < 32) return "truncated header";
    const std::uint32_t headerSize = Le32(&bytes[8]);
    const std::uint32_t flags = Le32(&bytes[12]);
    const std::uint32_t count = Le32(&bytes[16]);
    const std::uint32_t charSize = Le32(&bytes[20]);
    out.height = static_cast<int>(Le32(&bytes[24]));
    out.width = static_cast<int>(Le32(&bytes[28]));
    // Checked before anything is multiplied. A size of 2^31 or more turns negative and fails here
    // too; the largest font let through is 65536 glyphs of 512 bytes.
    if (out.width <= 0 || out.height <= 0 || out.width > 64 || out.height > 64 || count > 65536) {
        return "implausible glyph size or count";
    }
    // Rows fill whole bytes: 8 pixels take one, 9 take two.
    out.bytesPerRow = (out.width + 7) / 8;
    if (charSize != static_cast<std::uint32_t>(out.bytesPerRow * out.height)) return "glyph size mismatch";
    out.glyphCount = static_cast<int>(count);
    const std::size_t glyphBytes = std::size_t{count} * charSize;
    // The glyphs start where the header says it ends, which may lie beyond the 32 bytes read here.
    if (headerSize < 32 || bytes.size() < headerSize + glyphBytes) return "truncated glyphs";
    out.glyphs.assign(bytes.begin() + headerSize, bytes.begin() + static_cast<std::ptrdiff_t>(headerSize + glyphBytes));
    if ((flags & 1) == 0) return {};
    // Per glyph: UTF-8 characters, FEh before each sequence, FFh last.
    const std::uint8_t* at = bytes.data() + headerSize + glyphBytes;
    const std::uint8_t* end = bytes.data() + bytes.size();
    for (int glyph = 0; glyph < out.glyphCount; ++glyph) {
        bool inSequence = false;
        while (true) {
            if (at == end) return "truncated Unicode table";
            // FFh and FEh cannot begin a UTF-8 character, so testing for them before decoding is
            // unambiguous.
            if (*at == 0xFF) {
                ++at;
                break;
            }
            if (*at == 0xFE) {
                ++at;
                inSequence = true;
                continue;
            }
            char32_t c = 0;
            if (!DecodeUtf8(at, end, c)) return "malformed Unicode table";
            if (!inSequence) out.unicode.emplace_back(c, glyph);
        }
    }
    SortTable(out);
    return {};
}

}  // namespace

// Finds the first entry not below c, then checks that it is c itself and not the next higher
// character.
int PsfFont::Find(char32_t c) const {
    auto it = std::lower_bound(unicode.begin(), unicode.end(), c,
                               [](const auto& entry, char32_t value) { return entry.first < value; });
    return it != unicode.end() && it->first == c ? it->second : -1;
}

std::string ParsePsf(const std::vector<std::uint8_t>& bytes, PsfFont& out) {
    out = PsfFont{};
    if (bytes.size() >= 2 && bytes[0] == 0x36 && bytes[1] == 0x04) return ParsePsf1(bytes, out);
    if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A && bytes[3] == 0x86) {
        return ParsePsf2(bytes, out);
    }
    return "not a PSF font";
}

std::string ReadPsfFile(const std::string& path, PsfFont& out) {
    // gzread passes uncompressed files through unchanged.
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return "cannot open " + path;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    int n = 0;
    while ((n = gzread(file, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    // gzread returns 0 at the end and a negative number on an error, so bytes gathered before a
    // damaged spot are not parsed.
    const bool failed = n < 0;
    gzclose(file);
    if (failed) return "cannot decompress " + path;
    const std::string error = ParsePsf(bytes, out);
    return error.empty() ? error : path + ": " + error;
}

}  // namespace vpc
