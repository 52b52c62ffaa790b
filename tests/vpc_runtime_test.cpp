// The ways out of a run: the run-time error report, Ctrl-Break, the heap
// limit, and what each leaves behind (exit code, standard output, screen).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "machine_fixture.h"
#include "platform/platform.h"

namespace zelmot_test {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs body on a fresh headless machine in a child process whose standard
// output goes to stdout.txt and whose exit snapshot lands in the folder.
class ExitTest : public ::testing::Test {
protected:
    ScratchFolder folder;

    // The snapshot and the trace are how the parent sees the child's machine, whose memory is gone
    // once it has exited.
    vpc::Settings SettingsWithExitSnapshot() {
        vpc::Settings s = HeadlessSettings();
        s.snapshotDir = folder.path().string();
        s.snapshotExit = true;
        s.tracePath = (folder.path() / "trace.jsonl").string();
        return s;
    }
    std::string Stdout() { return ReadAll(folder.path() / "stdout.txt"); }
    std::string Trace() { return ReadAll(folder.path() / "trace.jsonl"); }
    std::string ExitText() { return ReadAll(folder.path() / "exit.text"); }
    // Row r (1-based) of the 80-column exit screen, characters only.
    std::string ExitRow(int row, int from, int to) {
        // Each cell is two bytes, the character and then its attribute, so row 3, column 1 starts
        // at (2 * 80 + 0) * 2 = 320.
        const std::string text = ExitText();
        std::string s;
        for (int c = from; c <= to; ++c) s += text[((row - 1) * 80 + c - 1) * 2];
        return s;
    }
};

// Standard output is redirected before the boot, so nothing the machine prints is missed. A body
// that returns ends with 77, a code no test here expects, so a run that fails to stop is caught.
// The body is one macro argument: a comma in it must stand inside parentheses.
#define RUN_CHILD(settings, body)                \
    do {                                         \
        std::freopen("stdout.txt", "w", stdout); \
        BootMachine(settings);                   \
        body;                                    \
        std::exit(77);                           \
    } while (0)

TEST_F(ExitTest, AFailedOpenReportsAfterTheMessageWithTheErrorNumberAsExitCode) {
    const vpc::Settings s = SettingsWithExitSnapshot();
    EXPECT_EXIT(RUN_CHILD(s,
                          {
                              SetTextMode(259);
                              MoveCursor(30, 25);
                              SetTextColor(3);
                              WriteText("Creating connection");
                              OpenFile("zelmot.exe");
                          }),
                ::testing::ExitedWithCode(2), "");
    // The whole output has to match, so the console's own text must stay on the screen and out of
    // standard output.
    EXPECT_TRUE(std::regex_match(Stdout(), std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << Stdout();
    // The same report on the screen, right behind the message, in cyan.
    const std::string text = ExitText();
    // The message starts in column 30 and is 19 characters long, so the report begins in column
    // 49, index 48, of row 25. Fourteen cells further on stands the first digit of 002.
    const std::size_t at = (24 * 80 + 48) * 2;
    EXPECT_EQ(text.substr(at, 2), std::string("R\x03", 2));
    EXPECT_EQ(text[at + 2 * 14], '0');
    EXPECT_NE(Trace().find("{\"ev\":\"error\",\"number\":2,\"report\":\"Runtime error 002 at "), std::string::npos);
    EXPECT_NE(Trace().find("{\"ev\":\"exit\",\"code\":2}"), std::string::npos);
}

TEST_F(ExitTest, TheReportPointsAtTheSameCallEveryRun) {
    const vpc::Settings s = HeadlessSettings();
    std::string first;
    // Both runs make the call from the same place in the source, as the report holds an address
    // that depends on it. Each child empties stdout.txt first, so the first report has to be kept
    // in a string.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EXIT(RUN_CHILD(s, { OpenFile("missing"); }), ::testing::ExitedWithCode(2), "");
        if (run == 0) first = Stdout();
    }
    EXPECT_EQ(Stdout(), first);
}

TEST_F(ExitTest, ReadingPastTheEndIsError100) {
    folder.Write("short", {1, 2});
    const vpc::Settings s = HeadlessSettings();
    EXPECT_EXIT(RUN_CHILD(s,
                          {
                              const FileHandle f = OpenFile("short");
                              SeekFile(f, 1);
                              ReadByte(f);
                              ReadByte(f);
                          }),
                ::testing::ExitedWithCode(100), "");
    // Eighteen characters reach just past the number and leave the address out.
    EXPECT_EQ(Stdout().substr(0, 18), "Runtime error 100 ");
}

TEST_F(ExitTest, TheHeapLimitIsError203) {
    vpc::Settings s = SettingsWithExitSnapshot();
    s.heap = 128000;  // two buffers fit, not three
    EXPECT_EXIT(RUN_CHILD(s,
                          {
                              AllocateBlock(64000);
                              AllocateBlock(64000);
                              AllocateBlock(64000);
                          }),
                ::testing::ExitedWithCode(203), "");
    EXPECT_EQ(Stdout().substr(0, 18), "Runtime error 203 ");
    const std::string trace = Trace();
    EXPECT_NE(trace.find("{\"ev\":\"alloc\",\"id\":2,\"size\":64000}"), std::string::npos);
    // The refused third block is not traced, and the first two are numbered from 1.
    EXPECT_EQ(trace.find("\"id\":3"), std::string::npos);
}

// The break is noted while keys are read but waits for output. The piece being written is finished
// first, then ^C follows in the current colour and the program ends, so "never" does not appear.
TEST_F(ExitTest, CtrlBreakActsAtTheNextConsoleOutput) {
    vpc::Settings s = SettingsWithExitSnapshot();
    // The break comes with the second poll of the keyboard. The key sent by hand below gives the
    // first read something to return.
    s.keys = {{vpc::KeyEvent::Kind::CtrlBreak, 0, vpc::KeyEvent::When::Poll, 2}};
    EXPECT_EXIT(RUN_CHILD(s,
                          {
                              SetTextMode(3);
                              WriteText("one");
                              vpc::Machine::Get().KeyFromHost(0x1E);
                              ReadScanCode();
                              ReadScanCode();  // the break is noted here
                              MoveCursor(1, 3);
                              SetTextColor(4);  // neither of these is output
                              WriteText("two");
                              WriteText("never");
                          }),
                ::testing::ExitedWithCode(255), "");
    // Unlike a run-time error, a break reports nothing on standard output.
    EXPECT_EQ(Stdout(), "");
    EXPECT_EQ(ExitRow(3, 1, 5), "two^C");
    // The attribute byte of the caret: row 3, column 4, the odd byte of the cell.
    EXPECT_EQ(ExitText()[(2 * 80 + 3) * 2 + 1], 0x04);
    EXPECT_EQ(ExitRow(4, 1, 5), "     ");
    const std::string trace = Trace();
    EXPECT_NE(trace.find("\"text\":\"two\"}\n{\"ev\":\"break\"}\n{\"ev\":\"exit\",\"code\":255}\n"), std::string::npos)
        << trace;
}

// The break ends the process inside EndLine, so only an exit handler can still look at the
// keyboard. It turns the answer into the exit code, 42 for an empty buffer, and leaves at once so
// that no later handler can change it.
TEST_F(ExitTest, CtrlBreakEmptiesTheKeyboardBuffer) {
    const vpc::Settings s = HeadlessSettings();
    EXPECT_EXIT(RUN_CHILD(s,
                          {
                              vpc::Machine& m = vpc::Machine::Get();
                              m.KeyFromHost(0x1E);
                              m.KeyFromHost(0x30);
                              m.CtrlBreak();
                              std::atexit([] { std::_Exit(vpc::Machine::Get().keyboard.Buffered() == 0 ? 42 : 43); });
                              EndLine();
                          }),
                ::testing::ExitedWithCode(42), "");
}

// The address is the right one, but the size is a byte short of what was allocated, and that is
// enough for the error.
TEST_F(ExitTest, ReleasingWhatWasNeverAllocatedIsError204) {
    const vpc::Settings s = HeadlessSettings();
    EXPECT_EXIT(RUN_CHILD(s,
                          {
                              const FarBuffer b = AllocateBlock(100);
                              ReleaseBlock(b, 99);
                          }),
                ::testing::ExitedWithCode(204), "");
}

// Each speed step costs the intro's work at its multiple of the period
// machine's, on the machine's clock; its timed waits stay as long.
TEST(SpeedSteps, WorkCostsTheStepsShareOfThePeriodMachines) {
    struct Case {
        int step;
        std::uint64_t screenMs;  // a screen of graphics memory
    };
    // Each step takes half the time of the one before. The clock is read in whole milliseconds,
    // which is why 57 is followed by 28.
    const Case cases[] = {{0, 57}, {1, 28}, {vpc::PeriodStep, 14}, {3, 7}};
    for (const Case& c : cases) {
        vpc::Settings s = HeadlessSettings();
        s.speed = vpc::Speed::Period;
        // At this speed the clock moves by the cost of the work and not by the host's time, so the
        // figures can be compared exactly.
        vpc::Machine& m = BootMachine(s);
        m.SetSpeedStep(c.step);
        EXPECT_EQ(m.speed(), vpc::Speed::Period) << vpc::SpeedSteps[c.step].name;
        std::uint64_t before = m.Milliseconds();
        FillBlock(GraphicsMemory, 0, 64000, 7);
        EXPECT_EQ(m.Milliseconds() - before, c.screenMs) << vpc::SpeedSteps[c.step].name;
        before = m.Milliseconds();
        WaitMilliseconds(20);
        EXPECT_EQ(m.Milliseconds() - before, 20u) << vpc::SpeedSteps[c.step].name << ": a wait is a wait";
    }
    vpc::Machine& m = BootMachine(HeadlessSettings());
    EXPECT_EQ(m.speedStep(), vpc::MaxStep);
    // A step past the end is cut to the last one.
    m.SetSpeedStep(vpc::MaxStep + 3);
    EXPECT_EQ(m.speedStep(), vpc::MaxStep) << "no step past the last";
    // Choosing a speed also sets the step that belongs to it.
    m.SetSpeed(vpc::Speed::Period);
    EXPECT_EQ(m.speedStep(), vpc::PeriodStep);
}

// Sizes are rounded up to eights: the two blocks of 100 take 0 to 103 and 104 to 207, and 92 bytes
// remain behind them.
TEST(Heap, FreedRangesAreReusedFirstFit) {
    vpc::Heap heap(300);
    // A block's record lives only until the next allocation; its bytes stay.
    const auto* a = heap.Allocate(100);
    ASSERT_NE(a, nullptr);
    // Taken now because the record may be gone after the next allocation, and Release finds the
    // block by this address.
    const std::uint8_t* aBytes = a->bytes.get();
    ASSERT_NE(heap.Allocate(100), nullptr);
    std::uint32_t id = 0;
    ASSERT_TRUE(heap.Release(aBytes, 100, id));
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(heap.Allocate(200), nullptr);  // 104 free at the start, 88 at the end
    // Too big for the 92 bytes at the end, so it can only go into the freed range at the start.
    // That leaves 8 bytes there, and 8 + 92 is the 100 checked below.
    const auto* c = heap.Allocate(96);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->offset, 0u);
    EXPECT_EQ(heap.FreeBytes(), 300u - 96 - 104);
}

}  // namespace
}  // namespace zelmot_test
