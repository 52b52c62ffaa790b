// The VGA colour table through its ports, and the BIOS mode set.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "platform/platform.h"

namespace zelmot_test {
namespace {

using VgaTest = MachineTest;

TEST_F(VgaTest, ComponentsKeepTheirLowSixBits) {
    // Bits 6 and 7 are dropped: 0xFF becomes 0x3F, 0x40 has nothing else and becomes 0, and 0x3F
    // passes unchanged.
    WriteDacEntry(7, 0xFF, 0x40, 0x3F);
    const DacColor c = ReadDacEntry(7);
    EXPECT_EQ(c.red, 0x3F);
    EXPECT_EQ(c.green, 0x00);
    EXPECT_EQ(c.blue, 0x3F);
}

TEST_F(VgaTest, TheIndexMovesOnAfterThreeDataAccesses) {
    SetDacWriteIndex(254);
    for (std::uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) WriteDacData(v);  // 254, 255, then 0
    EXPECT_EQ(machine().vga.Entry(254), (vpc::Rgb6{1, 2, 3}));
    EXPECT_EQ(machine().vga.Entry(255), (vpc::Rgb6{4, 5, 6}));
    EXPECT_EQ(machine().vga.Entry(0), (vpc::Rgb6{7, 8, 9}));

    // Six reads from 255 cross the end of the table: 4, 5, 6 come from entry 255 and 7, 8, 9 from
    // entry 0, so the read index wraps too.
    SetDacReadIndex(255);
    std::uint8_t read[6];
    for (auto& r : read) r = ReadDacData();
    EXPECT_EQ((std::vector<std::uint8_t>(read, read + 6)), (std::vector<std::uint8_t>{4, 5, 6, 7, 8, 9}));
}

TEST_F(VgaTest, AnIndexWriteRestartsThePartialEntry) {
    SetDacWriteIndex(9);
    WriteDacData(11);
    WriteDacData(12);
    SetDacWriteIndex(10);  // the two components above are dropped
    WriteDacData(21);
    WriteDacData(22);
    WriteDacData(23);
    EXPECT_EQ(machine().vga.Entry(10), (vpc::Rgb6{21, 22, 23}));
    EXPECT_NE(machine().vga.Entry(9), (vpc::Rgb6{11, 12, 0}));
}

TEST_F(VgaTest, ReadAndWriteIndexesAreSeparate) {
    WriteDacEntry(1, 10, 20, 30);
    SetDacReadIndex(1);
    // Set after the read index but before the first read. The reads still start at entry 1, and
    // the write of 40 between them takes no turn away, so the second read gives green, 20.
    SetDacWriteIndex(2);
    EXPECT_EQ(ReadDacData(), 10);
    WriteDacData(40);
    EXPECT_EQ(ReadDacData(), 20);
}

TEST_F(VgaTest, Mode13hClearsGraphicsMemoryAndLoadsTheStandardPalette) {
    // Dirty pixels and a changed entry 15 give the mode set something to undo; 64000 is 320 by
    // 200, one byte a pixel.
    FillBlock(GraphicsMemory, 0, 64000, 0xAB);
    WriteDacEntry(15, 1, 2, 3);
    SetVideoMode(0x13);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(machine().vga.Graphics()[i], 0) << i;
    EXPECT_EQ(machine().vga.Entry(15), (vpc::Rgb6{63, 63, 63}));
    // Colour 6 is brown, its green half of its red. Entry 31 ends the grey ramp, and entry 32
    // starts the colour wheel at pure blue.
    EXPECT_EQ(machine().vga.Entry(6), (vpc::Rgb6{42, 21, 0}));
    EXPECT_EQ(machine().vga.Entry(31), (vpc::Rgb6{63, 63, 63}));
    EXPECT_EQ(machine().vga.Entry(32), (vpc::Rgb6{0, 0, 63}));
    EXPECT_EQ(machine().vga.Entry(255), (vpc::Rgb6{0, 0, 0}));
}

TEST_F(VgaTest, Mode3BringsBackTheTextColoursAndAClearScreen) {
    SetVideoMode(0x13);
    // Entries 1 and 7 are spoiled here, while 20, 59 and 63 are left as mode 13h set them; mode 3
    // has to reload both kinds.
    for (int i = 0; i < 17; ++i) WriteDacEntry(static_cast<std::uint8_t>(i), 1, 1, 1);
    SetVideoMode(0x03);
    // Text colours 1, 6 (at entry 20), 7 and 11 (at entry 59).
    EXPECT_EQ(machine().vga.Entry(1), (vpc::Rgb6{0, 0, 42}));
    EXPECT_EQ(machine().vga.Entry(20), (vpc::Rgb6{42, 21, 0}));
    EXPECT_EQ(machine().vga.Entry(7), (vpc::Rgb6{42, 42, 42}));
    EXPECT_EQ(machine().vga.Entry(59), (vpc::Rgb6{21, 63, 63}));
    EXPECT_EQ(machine().vga.Entry(63), (vpc::Rgb6{63, 63, 63}));
    EXPECT_EQ(machine().vga.Text()[0], ' ');
    EXPECT_EQ(machine().vga.Text()[1], 0x07);
    EXPECT_EQ(machine().vga.CursorColumn(), 0);
    EXPECT_EQ(machine().vga.Rows(), 25);
}

TEST_F(VgaTest, ThePortLatchHoldsTheLatestKeyEventAndReadsRemoveNothing) {
    EXPECT_EQ(ReadScanCode(), 0);
    machine().KeyFromHost(0x01);
    EXPECT_EQ(ReadScanCode(), 0x01);
    EXPECT_EQ(ReadScanCode(), 0x01);
    // The break code is the make code with bit 7 set. 0x01 has been read by now, so the break
    // takes the latch at once.
    machine().KeyFromHost(0x81);
    EXPECT_EQ(ReadScanCode(), 0x81);
    EXPECT_EQ(machine().keyboard.Buffered(), 1u);  // the make code, still in the BIOS buffer
}

// Host events (h: make/break as given) and port reads (r), and what each read
// returns: a make code is seen once before anything that came after it.
TEST_F(VgaTest, AHostMakeCodeStaysInTheLatchUntilThePortWasReadOnce) {
    struct Step {
        bool read;
        std::uint8_t value;  // delivered, or expected from the read
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const auto h = [](std::uint8_t code) { return Step{false, code}; };
    const auto r = [](std::uint8_t seen) { return Step{true, seen}; };
    // An unread make code holds the latch and later codes wait; a break code or an 0xE0 prefix
    // gives way to what follows it. In the two taps 0x1E is held, 0x9E yields to 0x30 on the first
    // read, 0x30 is held in turn, and 0xB0 comes last and stays.
    const Case cases[] = {
        {"a tap within a frame", {h(0x01), h(0x81), r(0x01), r(0x81), r(0x81)}},
        {"two taps within a frame", {h(0x1E), h(0x9E), h(0x30), h(0xB0), r(0x1E), r(0x30), r(0xB0)}},
        {"an extended tap", {h(0xE0), h(0x48), h(0xE0), h(0xC8), r(0x48), r(0xC8)}},
        {"a release alone is not held", {h(0x81), h(0x01), r(0x01), r(0x01)}},
        {"read between, nothing waits", {h(0x01), r(0x01), h(0x81), r(0x81), h(0x39), r(0x39)}},
    };
    for (const Case& c : cases) {
        // A fresh machine for each case, so no latched or waiting code passes into the next one.
        BootMachine(HeadlessSettings());
        std::vector<int> seen, wanted;
        for (const Step& step : c.steps) {
            if (step.read) {
                seen.push_back(ReadScanCode());
                wanted.push_back(step.value);
            } else {
                machine().KeyFromHost(step.value);
            }
        }
        EXPECT_EQ(seen, wanted) << c.name;
        EXPECT_EQ(machine().keyboard.Waiting(), 0u) << c.name;
    }
}

TEST_F(VgaTest, HostKeysPiledUpWithoutAReadAreBounded) {
    // 500 taps of one key: even steps press it, odd steps release it.
    for (int i = 0; i < 1000; ++i) machine().KeyFromHost(static_cast<std::uint8_t>(i % 2 == 0 ? 0x1E : 0x9E));
    EXPECT_LE(machine().keyboard.Waiting(), 64u);
    EXPECT_EQ(ReadScanCode(), 0x1E);
    EXPECT_EQ(ReadScanCode(), 0x1E) << "the next tap, held in its turn";
}

TEST(ScriptedKeys, EventsArriveJustBeforeTheirPollReturns) {
    vpc::Settings s = HeadlessSettings();
    // Polls count from 1. The start key answers polls 1 and 2, and 0x01 arrives in time for poll 3
    // and stays for poll 4. At poll 5 both 0x81 and 0x39 arrive, and the release yields to the new
    // make code before the read returns.
    s.keys = {{vpc::KeyEvent::Kind::Scan, 0x1C, vpc::KeyEvent::When::Start, 0},
              {vpc::KeyEvent::Kind::Scan, 0x01, vpc::KeyEvent::When::Poll, 3},
              {vpc::KeyEvent::Kind::Scan, 0x81, vpc::KeyEvent::When::Poll, 5},
              {vpc::KeyEvent::Kind::Scan, 0x39, vpc::KeyEvent::When::Poll, 5}};
    BootMachine(s);
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) seen.push_back(ReadScanCode());
    EXPECT_EQ(seen, (std::vector<int>{0x1C, 0x1C, 0x01, 0x01, 0x39, 0x39}));
}

}  // namespace
}  // namespace zelmot_test
