// Build-time tool: turns the Linux console's VGA fonts (PSF with a Unicode
// table) into the 256-glyph CP437 tables the virtual PC draws text with,
// written as a C++ source file.
//
//   zelmot_font_embed OUT.cpp FONT8.psf[.gz] FONT16.psf[.gz]
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostfiles/whole_file.h"
#include "platform/host/machine/code_page.h"
#include "platform/host/machine/psf.h"

namespace {

// The block elements the console fonts lack, drawn from their shapes as
// the VGA's ROM font has them.  False for bytes that are not one.
bool BlockElement(std::uint8_t byte, int height, std::uint8_t* rows) {
    for (int y = 0; y < height; ++y) {
        std::uint8_t bits = 0;
        switch (byte) {
            case 0xB0: bits = (y & 1) ? 0x44 : 0x11; break;       // light shade
            case 0xB1: bits = (y & 1) ? 0xAA : 0x55; break;       // medium shade
            case 0xB2: bits = (y & 1) ? 0x77 : 0xDD; break;       // dark shade
            case 0xDB: bits = 0xFF; break;                        // full block
            case 0xDC: bits = y >= height / 2 ? 0xFF : 0; break;  // lower half
            case 0xDD: bits = 0xF0; break;                        // left half
            case 0xDE: bits = 0x0F; break;                        // right half
            case 0xDF: bits = y < height / 2 ? 0xFF : 0; break;   // upper half
            default: return false;
        }
        rows[y] = bits;
    }
    return true;
}

// The CP437 table of one font; the bytes whose glyph is missing are
// listed in missing.
bool Cp437Table(const vpc::PsfFont& font, std::vector<std::uint8_t>& table, std::string& missing) {
    if (font.width != 8) return false;
    table.assign(static_cast<std::size_t>(256) * font.height, 0);
    for (int byte = 0; byte < 256; ++byte) {
        std::uint8_t* rows = table.data() + byte * font.height;
        const int glyph = font.Find(vpc::Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
        if (glyph >= 0) {
            const std::uint8_t* source = font.Glyph(glyph);
            for (int y = 0; y < font.height; ++y) rows[y] = source[y];
        } else if (!BlockElement(static_cast<std::uint8_t>(byte), font.height, rows)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " %02X", byte);
            missing += hex;
        }
    }
    return true;
}

// printf onto the end of text.
[[gnu::format(printf, 2, 3)]] void Append(std::string& text, const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const std::size_t at = text.size();
        text.resize(at + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data() + at, static_cast<std::size_t>(length) + 1, format, again);
        text.resize(at + static_cast<std::size_t>(length));
    }
    va_end(again);
}

void WriteTable(std::string& out, const char* name, const std::vector<std::uint8_t>& table, int height) {
    Append(out, "constexpr std::uint8_t %s[%zu] = {\n", name, table.size());
    for (std::size_t glyph = 0; glyph < 256; ++glyph) {
        out += "   ";
        for (int y = 0; y < height; ++y) Append(out, " 0x%02X,", table[glyph * height + y]);
        Append(out, "  // %02zX\n", glyph);
    }
    out += "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.cpp FONT8.psf[.gz] FONT16.psf[.gz]\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> tables[2];
    const int heights[2] = {8, 16};
    for (int i = 0; i < 2; ++i) {
        vpc::PsfFont font;
        if (const std::string error = vpc::ReadPsfFile(argv[2 + i], font); !error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::string missing;
        if (font.height != heights[i] || !Cp437Table(font, tables[i], missing)) {
            std::fprintf(stderr, "%s: expected an 8x%d font, found %dx%d\n", argv[2 + i], heights[i], font.width,
                         font.height);
            return 1;
        }
        if (!missing.empty()) std::printf("8x%d: no glyph for CP437%s (left blank)\n", heights[i], missing.c_str());
    }
    std::string out;
    Append(out,
           "// Generated at build time from the console fonts %s and %s.\n"
           "#include \"platform/host/machine/font_rom.h\"\n\nnamespace vpc {\n\nnamespace {\n\n",
           argv[2], argv[3]);
    WriteTable(out, "Glyphs8", tables[0], 8);
    WriteTable(out, "Glyphs16", tables[1], 16);
    out +=
        "const Font Font8{8, Glyphs8};\nconst Font Font16{16, Glyphs16};\n\n}  // namespace\n\n"
        "const Font* TextFont(int height) {\n"
        "    return height == 8 ? &Font8 : height == 16 ? &Font16 : nullptr;\n}\n\n"
        "}  // namespace vpc\n";
    // Whole or not at all: a build stopped half-way leaves the old source.
    hostfiles::WholeFile file;
    if (!file.Open(argv[1]) || !file.Write(out.data(), out.size()) || !file.Commit()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
