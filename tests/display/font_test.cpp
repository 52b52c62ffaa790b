/*
 * Checks console fonts in two halves. The first, built only with ZELMOT_HAVE_PSF, makes small font
 * files in memory and feeds them to vpc::ParsePsf, expecting an empty string for a good file and a
 * message for a damaged one. The second takes the fonts of height 8 and 16 from vpc::TextFont and
 * examines their bitmaps, one byte per row with the leftmost pixel in the top bit; without those
 * fonts it is skipped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/host/machine/font_rom.h"
#if ZELMOT_HAVE_PSF
#include "platform/host/machine/psf.h"
#endif

namespace {

#if ZELMOT_HAVE_PSF
// Two 8x2 glyphs; glyph 0 is 'A' and, as part of a sequence only, 'B';
// glyph 1 is U+2500 and 'C'.
std::vector<std::uint8_t> Psf1() {
    std::vector<std::uint8_t> b = {0x36, 0x04, 0x02, 0x02};
    for (int glyph = 0; glyph < 256; ++glyph) {
        // The first row of a glyph is its own number, so Glyph(1)[0] reads 0x01 and a wrong offset
        // into the glyph data shows.
        b.push_back(static_cast<std::uint8_t>(glyph));
        b.push_back(0xAA);
    }
    auto put = [&b](unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    // 0xFFFF closes a glyph's list and 0xFFFE opens a sequence, so U+0301 after the 'B' makes 'B'
    // part of a sequence and not an entry.
    put('A'), put(0xFFFE), put('B'), put(0x0301), put(0xFFFF);
    put(0x2500), put('C'), put(0xFFFF);
    // Each of the other 254 glyphs still needs its terminator, as the table has one list per
    // glyph.
    for (int glyph = 2; glyph < 256; ++glyph) put(0xFFFF);
    return b;
}

std::vector<std::uint8_t> Psf2() {
    std::vector<std::uint8_t> b;
    auto put32 = [&b](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    b = {0x72, 0xB5, 0x4A, 0x86};
    put32(0), put32(32), put32(1), put32(2), put32(2), put32(2), put32(8);  // 2 glyphs of 8x2
    b.insert(b.end(), {0x10, 0x20, 0x30, 0x40});
    // The same table in UTF-8, where 0xFE opens a sequence and 0xFF closes a list; 'A' lands at
    // byte 36, after 32 of header and 4 of glyphs.
    b.insert(b.end(), {'A', 0xFE, 'B', 0xCC, 0x81, 0xFF});
    b.insert(b.end(), {0xE2, 0x94, 0x80, 'C', 0xFF});
    return b;
}

TEST(PsfReader, ReadsGlyphsAndUnicodeTableOfBothVersions) {
    for (const auto& bytes : {Psf1(), Psf2()}) {
        vpc::PsfFont font;
        ASSERT_EQ(vpc::ParsePsf(bytes, font), "");
        EXPECT_EQ(font.width, 8);
        EXPECT_EQ(font.height, 2);
        EXPECT_EQ(font.Find(U'A'), 0);
        EXPECT_EQ(font.Find(U'C'), 1);
        EXPECT_EQ(font.Find(U'\u2500'), 1);
        EXPECT_EQ(font.Find(U'B'), -1) << "a character only inside a sequence has no glyph of its own";
        EXPECT_EQ(font.Glyph(1)[0], bytes[0] == 0x36 ? 0x01 : 0x30);
    }
}

TEST(PsfReader, RejectsDamagedFiles) {
    std::vector<std::uint8_t> truncatedTable = Psf1();
    // Takes the last glyph's terminator and half of the one before it.
    truncatedTable.resize(truncatedTable.size() - 3);
    std::vector<std::uint8_t> truncatedGlyphs = Psf2();
    // 34 is 32 bytes of header plus glyph 0, so glyph 1 is missing.
    truncatedGlyphs.resize(34);
    std::vector<std::uint8_t> badUtf8 = Psf2();
    badUtf8[36] = 0xC3;  // a lead byte followed by FEh
    const std::vector<std::uint8_t> cases[] = {{}, {'P', 'K', 3, 4}, truncatedTable, truncatedGlyphs, badUtf8};
    for (const auto& bytes : cases) {
        vpc::PsfFont font;
        EXPECT_NE(vpc::ParsePsf(bytes, font), "") << "size " << bytes.size();
    }
}
#endif

// Which edges of a glyph cell a line-drawing glyph reaches.
struct Arms {
    bool left, right, up, down;
};

Arms ArmsOf(const vpc::Font& font, std::uint8_t character) {
    // A glyph takes height bytes, so 0xC4 at height 16 starts at 196 * 16 = 3136.
    const std::uint8_t* g = font.glyphs + character * font.height;
    Arms arms{};
    for (int y = 0; y < font.height; ++y) {
        arms.left |= (g[y] & 0x80) != 0;
        arms.right |= (g[y] & 0x01) != 0;
    }
    // Any pixel in the first or last row counts as reaching that edge, wherever it lies in the
    // row.
    arms.up = g[0] != 0;
    arms.down = g[font.height - 1] != 0;
    return arms;
}

TEST(VgaFonts, CreditsBoxDrawingCharactersConnect) {
    struct Case {
        std::uint8_t character;
        Arms arms;
    };
    // The box of the credits screen: corners, lines and tees.
    const Case cases[] = {
        {0xC4, {true, true, false, false}}, {0xB3, {false, false, true, true}}, {0xDA, {false, true, false, true}},
        {0xBF, {true, false, false, true}}, {0xC0, {false, true, true, false}}, {0xC1, {true, true, true, false}},
        {0xC2, {true, true, false, true}},
    };
    for (int height : {8, 16}) {
        const vpc::Font* font = vpc::TextFont(height);
        if (font == nullptr) GTEST_SKIP() << "built without the VGA console fonts";
        for (const Case& c : cases) {
            const Arms arms = ArmsOf(*font, c.character);
            EXPECT_EQ(arms.left, c.arms.left) << std::hex << int{c.character} << " 8x" << std::dec << height;
            EXPECT_EQ(arms.right, c.arms.right) << std::hex << int{c.character} << " 8x" << std::dec << height;
            EXPECT_EQ(arms.up, c.arms.up) << std::hex << int{c.character} << " 8x" << std::dec << height;
            EXPECT_EQ(arms.down, c.arms.down) << std::hex << int{c.character} << " 8x" << std::dec << height;
        }
    }
}

TEST(VgaFonts, DotsLettersAndBlockElementsAreThere) {
    for (int height : {8, 16}) {
        const vpc::Font* font = vpc::TextFont(height);
        if (font == nullptr) GTEST_SKIP() << "built without the VGA console fonts";
        auto ink = [&](std::uint8_t c) {
            int n = 0;
            for (int y = 0; y < height; ++y) n += __builtin_popcount(font->glyphs[c * height + y]);
            return n;
        };
        EXPECT_EQ(ink(' '), 0);
        for (std::uint8_t c :
             {std::uint8_t{'U'}, std::uint8_t{'!'}, std::uint8_t{':'}, std::uint8_t{0xF9}, std::uint8_t{0xFA}}) {
            EXPECT_GT(ink(c), 0) << std::hex << int{c};
        }
        EXPECT_GT(ink(0xF9), ink(0xFA)) << "the bullet is the bigger dot";
        // Block elements, whether the font has them or they were drawn.
        EXPECT_EQ(ink(0xDB), 8 * height);
        // At height 16 the lower half is 8 rows of 8 pixels, 64; the count alone would also fit
        // another half, hence the row check after it.
        EXPECT_EQ(ink(0xDC), 4 * height);
        EXPECT_EQ(font->glyphs[0xDC * height + height - 1], 0xFF);
        EXPECT_EQ(font->glyphs[0xDF * height], 0xFF);
        EXPECT_EQ(font->glyphs[0xDD * height], 0xF0);
        EXPECT_EQ(font->glyphs[0xDE * height], 0x0F);
        // The three shades must grow denser in this order.
        EXPECT_LT(ink(0xB0), ink(0xB1));
        EXPECT_LT(ink(0xB1), ink(0xB2));
    }
}

}  // namespace
