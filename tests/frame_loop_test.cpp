// The frame loop, followed frame by frame through its presentations, and
// driven by scripted keys.
#include <gtest/gtest.h>

#include "intro/globals.h"
#include "machine_fixture.h"
#include "platform/platform.h"
#include "scene/scene.h"

namespace zelmot_test {
namespace {

// Runs the frame loop on a headless machine and copies its globals, the screen's state and one
// palette entry into a Frame at each presentation. Run does the whole cycle from boot to releasing
// the buffers; the tests then read frames, where frame n sits at index n - 1. A scripted Esc ends
// each run: the frame whose poll sees it is followed by 66 fading ones.
struct Frame {
    int centerX, centerY, orbitAngle, fadeSteps;
    bool spriteVisible;
    vpc::Rgb6 white;                        // colour-table entry 15 as presented
    int spriteNumber, drawRow, drawColumn;  // the loop counters as presented
};

class FrameLoopTest : public ::testing::Test {
protected:
    std::vector<Frame> frames;

    void Run(std::vector<vpc::KeyEvent> keys) {
        vpc::Settings s = HeadlessSettings();
        s.keys = std::move(keys);
        vpc::Machine& m = BootMachine(s);
        OrbitAngle = 0;  // as at program start
        AllocateBuffers();
        // The two fills must differ: a screen byte other than 3 can then only come from the
        // sprite.
        for (int i = 0; i < 64000; ++i) BackgroundBuffer.Poke(static_cast<std::uint16_t>(i), 3);
        for (int i = 0; i < 64000; ++i) SpriteBuffer.Poke(static_cast<std::uint16_t>(i), 9);
        SetVideoMode(0x13);
        for (int i = 0; i < 16; ++i) {
            // DAC levels stop at 63, and 15 * 17 / 4 = 63, so entry 15 starts as full white.
            const auto g = static_cast<std::uint8_t>(i * 17 / 4);
            WriteDacEntry(static_cast<std::uint8_t>(i), g, g, g);
        }
        BuildOrbitTables();
        frames.clear();
        m.WatchGraphics([&m, this](std::uint16_t, std::uint32_t) {
            const std::uint8_t* screen = m.vga.Graphics();
            const bool visible = std::any_of(screen, screen + 64000, [](std::uint8_t b) { return b != 3; });
            frames.push_back({CenterX, CenterY, OrbitAngle, FadeSteps, visible, m.vga.Entry(15), SpriteNumber, DrawRow,
                              DrawColumn});
        });
        RunFrameLoop();
        // The watcher holds this fixture's address, so it is removed before the fixture can go
        // away.
        m.WatchGraphics(nullptr);
        ReleaseBuffers();
    }
    static vpc::KeyEvent Key(std::uint8_t code, std::uint64_t poll) {
        return {vpc::KeyEvent::Kind::Scan, code, poll == 0 ? vpc::KeyEvent::When::Start : vpc::KeyEvent::When::Poll,
                poll};
    }
};

TEST_F(FrameLoopTest, TheCentreGlidesInAndTheOrbitCyclesEvery180Frames) {
    // Esc at poll 300 plus 66 fading frames gives 366, enough to see the angle wrap twice.
    Run({Key(0x01, 300)});
    ASSERT_EQ(frames.size(), 366u);
    EXPECT_EQ(vpc::Machine::Get().Polls(), 366u);
    for (int n = 1; n <= 366; ++n) {
        const Frame& f = frames[n - 1];
        ASSERT_EQ(f.centerX, std::min(3 * n - 100, 70)) << n;
        ASSERT_EQ(f.centerY, std::min(3 * n - 100, 50)) << n;
        // Frame 1 has angle 2, frame 180 has 360, and frame 181 is back at 2.
        ASSERT_EQ(f.orbitAngle, 2 * ((n - 1) % 180 + 1)) << n;
    }
    EXPECT_EQ(frames[49].centerY, 50);
    EXPECT_EQ(frames[56].centerX, 70);
}

TEST_F(FrameLoopTest, TheFirstSpritePixelShowsInFrame14) {
    Run({Key(0x01, 20)});
    for (int n = 1; n <= 13; ++n) EXPECT_FALSE(frames[n - 1].spriteVisible) << n;
    EXPECT_TRUE(frames[13].spriteVisible);
}

TEST_F(FrameLoopTest, EveryFrameLeavesTheLoopCountersWhereTheLoopsEnd) {
    // Frames 1-13 draw nothing, and still each loop runs to its end.
    DrawRow = DrawColumn = SpriteNumber = 0;
    // The counters were zeroed just before, so end values left by an earlier run cannot satisfy
    // the checks.
    Run({Key(0x01, 20)});
    for (const Frame& f : frames) {
        ASSERT_EQ(f.spriteNumber, 5);
        ASSERT_EQ(f.drawRow, 20);
        ASSERT_EQ(f.drawColumn, 70);
    }
}

TEST_F(FrameLoopTest, TheFadeRunsSixtySixFramesAfterTheEscFrame) {
    struct Case {
        const char* name;
        std::vector<vpc::KeyEvent> keys;
        std::size_t frames;  // total, and port reads
        int firstFadedFrame;
    };
    // Each total is the poll that sees Esc plus 66: 10 + 66 = 76. A later code at the same poll
    // replaces Esc, so only the second press counts, as in 8 + 66 = 74.
    const Case cases[] = {
        {"esc in frame 10", {Key(0x01, 10)}, 76, 11},
        {"esc held from the start", {Key(0x01, 0)}, 67, 2},
        {"a second esc changes nothing", {Key(0x01, 10), Key(0x81, 20), Key(0x01, 30)}, 76, 11},
        {"esc released before the poll is missed", {Key(0x01, 5), Key(0x81, 5), Key(0x01, 8)}, 74, 9},
        {"another key after esc hides it", {Key(0x01, 5), Key(0x1E, 5), Key(0x01, 7)}, 73, 8},
    };
    for (const Case& c : cases) {
        Run(c.keys);
        EXPECT_EQ(frames.size(), c.frames) << c.name;
        EXPECT_EQ(vpc::Machine::Get().Polls(), c.frames) << c.name;
        // Each fade step comes after its frame is presented.
        EXPECT_EQ(frames[c.firstFadedFrame - 1].white, (vpc::Rgb6{63, 63, 63})) << c.name;
        // For Esc in frame 10, index 10 is frame 11, still at 63; index 11 is frame 12, the first
        // to show a step.
        EXPECT_EQ(frames[c.firstFadedFrame].white, (vpc::Rgb6{62, 62, 62})) << c.name;
        EXPECT_EQ(FadeSteps, 66) << c.name;
        // Read from the machine, because the last step follows the last presentation and no Frame
        // holds it. The entry ends at 1, not 0.
        EXPECT_EQ(vpc::Machine::Get().vga.Entry(15), (vpc::Rgb6{1, 1, 1})) << c.name;
    }
}

}  // namespace
}  // namespace zelmot_test
