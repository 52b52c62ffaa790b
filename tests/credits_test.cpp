// The credits screen, cell by cell.
#include <gtest/gtest.h>

#include "credits/credits.h"
#include "machine_fixture.h"
#include "platform/platform.h"

namespace zelmot_test {
namespace {

// Per row: the characters (CP437) and the colour of each, as digits of a
// base-16 string (3 cyan, 7, 8 dark grey, b light cyan, f white).
struct Row {
    // One character per cell from column 1. Both strings of a row must have the same length, as
    // the test indexes them together.
    const char* text;
    const char* colors;
};

// Screen rows 1 to 10; the test expects the rows below to be blank.
const Row Expected[10] = {
    {"", ""},
    {"\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
     "bbbbbbbbbbbbbbbbb3bb33b3333333333333"},
    {"\xB3 Code By   \xB3 Tamsoren             \xB3", "bb3333333333bb3333333333333333333333"},
    {"\xB3 Design By \xB3 Vorlisk and Tamsoren :", "bb3333333333333333333333333333333338"},
    {"\xB3 GFX By    \xB3 Dravlon              \xF9", "bb3333333333bb3333333333333333333338"},
    {"\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xC4\xC4\xC4\xC4--\xF9\xF9 \xFA",
     "bbbbbb3b333333333338338888888888"},
    {"", ""},
    {"        - UFO:s are here! ", "ffffffffffffffffffffffffff"},
    {"", ""},
    {"", ""},
};

class CreditsTest : public MachineTest {
protected:
    // Boots a new machine on each call, so nothing is left from the background tried before.
    void ShowOn(std::uint8_t startUpAttribute) {
        vpc::Settings s = HeadlessSettings();
        s.bootAttribute = startUpAttribute;
        BootMachine(s);
        SetTextMode(259);
        SetVideoMode(0x03);
        SetTextMode(3);
        ShowCredits();
    }
};

TEST_F(CreditsTest, EveryCellHasItsCharacterAndColour) {
    // The second value has another background, which shows that the credits set only the
    // foreground.
    for (const std::uint8_t background : {0x07, 0x17}) {
        ShowOn(background);
        for (int row = 1; row <= 25; ++row) {
            const Row& r = row <= 10 ? Expected[row - 1] : Row{"", ""};
            const std::string text(r.text);
            for (int column = 1; column <= 80; ++column) {
                const bool inside = column <= static_cast<int>(text.size());
                // The cast keeps codes such as DAh from turning negative where char is signed.
                const auto ch = inside ? static_cast<std::uint8_t>(text[column - 1]) : ' ';
                // A digit b gives 11, so on a start-up attribute of 17h the cell must hold 1Bh.
                // Cells past the text keep the start-up foreground.
                const int fg = inside ? std::stoi(std::string(1, r.colors[column - 1]), nullptr, 16)
                                      : (background & 0x0F);
                ASSERT_EQ(CharAt(column, row), ch) << "row " << row << " column " << column;
                ASSERT_EQ(AttrAt(column, row), (background & 0xF0) | fg) << "row " << row << " column " << column;
            }
        }
        // The cursor counts from 0, unlike the cells above: this is column 1 of row 10.
        EXPECT_EQ(machine().vga.CursorColumn(), 0);
        EXPECT_EQ(machine().vga.CursorRow(), 9);
        EXPECT_EQ(machine().console.Attribute(), (background & 0xF0) | 7);
    }
}

}  // namespace
}  // namespace zelmot_test
