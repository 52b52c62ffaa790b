// The run-time console on the virtual PC: window, wrap, scroll, colours.
// The DOS build shares it; a screen that counts its calls shows what a real
// PC's BIOS gets asked.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "platform/platform.h"
#include "platform/shared/console.h"

namespace zelmot_test {
namespace {

using ConsoleTest = MachineTest;

// Mode 259 is 256 + 3, so both passes report mode 3 and differ only in their rows: 50 rows of 8
// lines or 25 rows of 16, 400 lines either way.
TEST_F(ConsoleTest, TextModesClearInTheStartUpAttributeWithTheirRows) {
    struct Case {
        std::uint16_t mode;
        int rows;
        int cellHeight;
    };
    for (const Case c : {Case{259, 50, 8}, Case{3, 25, 16}}) {
        // Leaves yellow and some text behind, so that a mode set that failed to clear the screen
        // or reset the attribute would show. The second pass starts on the 50-row screen of the
        // first.
        SetTextColor(14);
        WriteText("junk");
        SetTextMode(c.mode);
        EXPECT_EQ(machine().vga.Mode(), 3);
        EXPECT_EQ(machine().vga.Rows(), c.rows);
        EXPECT_EQ(machine().vga.CellHeight(), c.cellHeight);
        EXPECT_EQ(machine().console.Attribute(), 0x07);
        EXPECT_EQ(machine().console.Bottom(), c.rows - 1);
        EXPECT_EQ(machine().vga.CursorColumn(), 0);
        EXPECT_EQ(machine().vga.CursorRow(), 0);
        // CharAt and AttrAt count from 1, the machine's cursor and Bottom() from 0.
        for (int row = 1; row <= c.rows; ++row) {
            ASSERT_EQ(CharAt(1, row), ' ');
            ASSERT_EQ(AttrAt(80, row), 0x07);
        }
    }
}

// MoveCursor takes columns and rows from 1, so 30, 12 is column 29, row 11 to the machine. A
// refused move must leave exactly that position.
TEST_F(ConsoleTest, MoveCursorOutsideTheWindowIsIgnored) {
    SetTextMode(3);
    MoveCursor(30, 12);
    // The first four pairs break one bound each. One bad coordinate drops the whole move: for 5,
    // 26 the column may not change either, and nothing is clamped to the edge.
    for (auto [column, row] : {std::pair{0, 5}, {5, 0}, {81, 5}, {5, 26}, {255, 255}}) {
        MoveCursor(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
        EXPECT_EQ(machine().vga.CursorColumn(), 29) << column << "," << row;
        EXPECT_EQ(machine().vga.CursorRow(), 11) << column << "," << row;
    }
    MoveCursor(80, 25);
    EXPECT_EQ(machine().vga.CursorColumn(), 79);
    EXPECT_EQ(machine().vga.CursorRow(), 24);
}

// The low four bits of the colour replace the foreground, bits 4 to 6 of the attribute stay, and
// bit 7 is set from 16 up and cleared below. Colour 19 is 16 + 3, so 0x17 becomes 0x93.
TEST_F(ConsoleTest, SetTextColorKeepsTheBackgroundAndSetsBlinkFrom16) {
    struct Case {
        std::uint8_t before, color, after;
    };
    for (const Case c :
         {Case{0x17, 3, 0x13}, Case{0x97, 3, 0x13}, Case{0x17, 19, 0x93}, Case{0x70, 15, 0x7F}, Case{0x07, 31, 0x8F}}) {
        // The attribute before the call comes from the boot settings, so each case needs a machine
        // of its own.
        vpc::Settings s = HeadlessSettings();
        s.bootAttribute = c.before;
        BootMachine(s);
        SetTextColor(c.color);
        EXPECT_EQ(machine().console.Attribute(), c.after) << int{c.before} << " " << int{c.color};
    }
}

// The wrap comes as soon as column 80 is filled, not with the next character. On the last line
// that means a scroll, so both letters are found on row 24 afterwards.
TEST_F(ConsoleTest, WritesWrapAfterTheLastColumnAndScrollOnTheLastLine) {
    SetTextMode(3);
    SetTextColor(2);
    MoveCursor(79, 25);
    WriteText("ab");  // b lands in column 80 of the last line: the window scrolls
    EXPECT_EQ(machine().vga.CursorColumn(), 0);
    EXPECT_EQ(machine().vga.CursorRow(), 24);
    EXPECT_EQ(CharAt(79, 24), 'a');
    EXPECT_EQ(CharAt(80, 24), 'b');
    EXPECT_EQ(AttrAt(80, 24), 0x02);
    // The new bottom line is blank in the current attribute.
    EXPECT_EQ(CharAt(1, 25), ' ');
    EXPECT_EQ(AttrAt(1, 25), 0x02);

    // Above the last line the wrap only moves the cursor down: row 3 is index 2, and it ends at
    // index 3.
    MoveCursor(80, 3);
    WriteChar('x');
    EXPECT_EQ(machine().vga.CursorColumn(), 0);
    EXPECT_EQ(machine().vga.CursorRow(), 3);
}

TEST_F(ConsoleTest, EndLineMovesDownOrScrollsTheWindow) {
    SetTextMode(3);
    SetTextColor(5);
    MoveCursor(10, 1);
    WriteText("top");
    EndLine();
    EXPECT_EQ(machine().vga.CursorColumn(), 0);
    EXPECT_EQ(machine().vga.CursorRow(), 1);
    // On the last line the cursor's row cannot grow, so the window moves up by one: "bottom" goes
    // from row 25 to row 24, and a blank row in the current colour takes its place.
    MoveCursor(40, 25);
    WriteText("bottom");
    EndLine();
    EXPECT_EQ(machine().vga.CursorRow(), 24);
    EXPECT_EQ(RowText(24, 40, 45), "bottom");
    EXPECT_EQ(RowText(25, 40, 45), "      ");
    EXPECT_EQ(AttrAt(40, 25), 0x05);
    EXPECT_NE(CharAt(10, 1), 't');  // "top" scrolled out
}

TEST_F(ConsoleTest, TheWindowStaysTheConsolesUntilTheConsoleSetsAMode) {
    // A BIOS mode set gives 25 rows, but the console keeps its 50-row window
    // until its own mode set: that is why the intro sets mode 3 twice.
    SetTextMode(259);
    SetVideoMode(0x03);
    EXPECT_EQ(machine().vga.Rows(), 25);
    EXPECT_EQ(machine().console.Bottom(), 49);
    SetTextMode(3);
    EXPECT_EQ(machine().console.Bottom(), 24);
}

// Text modes 3 and 7 are kept, and the boot attribute loses only bit 7, so 0x9E becomes 0x1E.
// Graphics modes 0x12 and 0x13 are replaced by mode 3 with attribute 0x07, whatever the boot
// attribute was.
TEST(ConsoleStartUp, GraphicsBootModeGetsMode3AndTheAttributeUnderTheCursorLessBlink) {
    struct Case {
        std::uint8_t mode, attribute;
        std::uint8_t expectMode, expectAttribute;
    };
    for (const Case c : {Case{0x03, 0x1E, 0x03, 0x1E}, Case{0x03, 0x9E, 0x03, 0x1E}, Case{0x13, 0x1E, 0x03, 0x07},
                         Case{0x07, 0x70, 0x07, 0x70}, Case{0x12, 0x4F, 0x03, 0x07}}) {
        vpc::Settings s = HeadlessSettings();
        s.bootMode = c.mode;
        s.bootAttribute = c.attribute;
        vpc::Machine& m = BootMachine(s);
        EXPECT_EQ(m.vga.Mode(), c.expectMode) << int{c.mode};
        EXPECT_EQ(m.console.StartUpAttribute(), c.expectAttribute) << int{c.mode};
    }
}

// The backspace only steps back, so c replaces b in column 6. The carriage return puts d in column
// 1, the line feed keeps the column, so e lands in column 2 of row 6, and the bell leaves no
// character.
TEST_F(ConsoleTest, ControlCharactersActAsTheLibrarysDo) {
    SetTextMode(3);
    MoveCursor(5, 5);
    WriteText("ab\bc\rd\ne\a");
    EXPECT_EQ(RowText(5, 1, 7), "d   ac ");
    EXPECT_EQ(CharAt(2, 6), 'e');
}

// An 80 x 25 text screen that counts the cursor sets (on DOS each is an
// INT 10h) and the rows copied by a scroll.
struct CountingScreen {
    // The counts live outside the screen, behind a pointer, because the console is built from a
    // temporary screen whose methods are const, and the test still has to read the totals.
    struct State {
        std::uint8_t column = 0, row = 0;
        int cursorSets = 0, rowsCopied = 0, cells = 0;
    };
    State* state;
    bool InTextMode() const { return true; }
    void SetMode(std::uint8_t, bool) const {}
    std::uint8_t Columns() const { return 80; }
    std::uint8_t Rows() const { return 25; }
    std::uint8_t CursorColumn() const { return state->column; }
    std::uint8_t CursorRow() const { return state->row; }
    void SetCursor(std::uint8_t column, std::uint8_t row) const {
        state->column = column;
        state->row = row;
        ++state->cursorSets;
    }
    std::uint8_t AttributeAt(std::uint8_t, std::uint8_t) const { return 0x07; }
    void PutCell(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) const { ++state->cells; }
    // Holds the console to copying one full-width row at a time, from the row directly below, so
    // that each call counts as one row.
    void CopyCells(std::uint8_t column, std::uint8_t toRow, std::uint8_t fromRow, std::uint8_t count) const {
        EXPECT_EQ(column, 0);
        EXPECT_EQ(count, 80);
        EXPECT_EQ(fromRow, toRow + 1);
        ++state->rowsCopied;
    }
    void Teletype(std::uint8_t, std::uint8_t) const {}
};

TEST(SharedConsole, APieceOfOutputSetsTheCursorOnceAndAScrollCopiesEachRowOnce) {
    CountingScreen::State state;
    pc::Console<CountingScreen> console{CountingScreen{&state}};
    console.StartUp();
    console.SetTextMode(3);
    EXPECT_EQ(state.cells, 80 * 25);
    // Drops the counts of the start-up and the mode set, so that the figures below belong to the
    // move and the write alone.
    state = {};
    console.MoveCursor(1, 25);
    console.Write("abc\r\n", 5);  // a line feed on the last line: one scroll
    // One cursor set for the move and one for all five bytes of the write. The scroll copies 25 -
    // 1 rows, and the cells are the three letters plus the 80 blanks of the new bottom row.
    EXPECT_EQ(state.cursorSets, 2);
    EXPECT_EQ(state.rowsCopied, 24);
    EXPECT_EQ(state.cells, 3 + 80);
    EXPECT_EQ(state.row, 24);
    EXPECT_EQ(state.column, 0);
}

}  // namespace
}  // namespace zelmot_test
