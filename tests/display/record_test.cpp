/*
 * Tests the GIF recorder by reading back what it wrote, so all of it needs ZELMOT_HAVE_GIF.
 * RecorderTest boots the machine in this process, draws into its video memory between refreshes,
 * finishes the recorder and has ReadGif replay the file onto one canvas; the tests then compare
 * frame count, total delay and final pixels. The last test instead runs the probe program as a
 * child, ends it by key or signal, and holds the final picture against the exit snapshot where PNG
 * can be read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <vector>

#include "../fifo_gate.h"
#include "display_test_util.h"
#include "support/child.h"
#include "platform/host/display/display.h"
#include "platform/host/machine/font_rom.h"
#include "platform/host/machine/machine.h"
#include "platform/host/display/render.h"

#if ZELMOT_HAVE_GIF
#include <gif_lib.h>
#if ZELMOT_HAVE_PNG
#include "platform/host/display/picture_file.h"
#endif

namespace {

struct Recording {
    bool valid = false;
    int width = 0, height = 0;
    int frames = 0;
    int totalDelay = 0;
    std::vector<std::uint32_t> last;  // the canvas after the last frame
};

// Sums the delays and paints the images in file order onto one canvas. A file that cannot be
// opened or decoded gives valid == false, with the sizes and counts left at 0.
Recording ReadGif(const std::string& path) {
    Recording r;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return r;
    if (DGifSlurp(gif) == GIF_OK) {
        r.valid = true;
        r.width = gif->SWidth;
        r.height = gif->SHeight;
        r.frames = gif->ImageCount;
        // Painted pixels get 0xFF in the top byte, so a spot still 0 was covered by no image.
        r.last.assign(static_cast<std::size_t>(r.width) * r.height, 0);
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock control{};
            DGifSavedExtensionToGCB(gif, i, &control);
            r.totalDelay += control.DelayTime;
            const SavedImage& image = gif->SavedImages[i];
            // An image's own colour table goes before the file's shared one.
            const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
            for (int y = 0; y < image.ImageDesc.Height; ++y) {
                for (int x = 0; x < image.ImageDesc.Width; ++x) {
                    // An image may cover just part of the canvas; on one 640 wide, its pixel (0,
                    // 0) at Left 10, Top 2 goes to 2 * 640 + 10 = 1290, and what lies outside the
                    // image keeps the earlier picture.
                    const GifColorType c = map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
                    r.last[(image.ImageDesc.Top + y) * r.width + image.ImageDesc.Left + x] = 0xFF000000u |
                                                                                             (c.Red << 16) |
                                                                                             (c.Green << 8) | c.Blue;
                }
            }
        }
    }
    DGifCloseFile(gif, &error);
    return r;
}

// Centiseconds of r refreshes at 70 Hz, rounded.
int Centiseconds(int r) { return (r * 100 + 35) / 70; }

class RecorderTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can use recorder_
    // without a null check.
    void SetUp() override {
        vpc::Settings settings;
        settings.video = vpc::Video::None;
        ASSERT_EQ(vpc::Machine::Boot(settings, vpc::HostDisplays()), "");
        path_ = display_test::TempFolder() + "/r.gif";
        std::string error;
        vpc::Settings record;
        record.recordPath = path_;
        recorder_ = vpc::OpenRecorder(record, machine().screen(), error);
        ASSERT_NE(recorder_, nullptr) << error;
        machine().vga.SetMode(vpc::ModeGraphics256);
    }
    vpc::Machine& machine() { return vpc::Machine::Get(); }

    // Refreshes 0 .. count-1; before refresh r, change(r) may draw.
    template <typename F>
    void Run(int count, F change) {
        for (int r = 0; r < count; ++r) {
            change(r);
            recorder_->Refresh();
        }
        recorder_->Finish(true);
    }

    std::string path_;
    std::unique_ptr<vpc::Display> recorder_;
};

TEST_F(RecorderTest, OneImagePerChangedRefreshWithDelaysKeepingRealTime) {
    // Pixel changes before refreshes 3 and 6 of 10; the end counts as one more refresh.
    Run(10, [&](int r) {
        if (r == 3 || r == 6) machine().vga.Graphics()[r * 1000] = static_cast<std::uint8_t>(r);
    });
    const Recording gif = ReadGif(path_);
    ASSERT_TRUE(gif.valid);
    EXPECT_EQ(gif.width, 640);
    EXPECT_EQ(gif.height, 400);
    // The pictures begin at refreshes 0, 3 and 6. Ten refreshes and the end come to (11 * 100 +
    // 35) / 70 = 16 centiseconds in total.
    EXPECT_EQ(gif.frames, 3);
    EXPECT_EQ(gif.totalDelay, Centiseconds(11));
}

TEST_F(RecorderTest, PicturesShorterThanTwoCentisecondsGiveWayToTheNext) {
    // A change every refresh: 1 cs delays would be stretched by browsers,
    // so refreshes 1, 3, 5 and 7 replace the pictures of 0, 2, 4 and 6.
    Run(8, [&](int r) { machine().vga.Graphics()[0] = static_cast<std::uint8_t>(r + 1); });
    const Recording gif = ReadGif(path_);
    ASSERT_TRUE(gif.valid);
    EXPECT_EQ(gif.frames, 4);
    // The time of a replaced picture must not be lost: 8 refreshes and the end are (900 + 35) / 70
    // = 13 centiseconds.
    EXPECT_EQ(gif.totalDelay, Centiseconds(9));
    // The last picture is the last state: pixel 0 in colour 8, doubled.
    const vpc::Rgb6 c = machine().vga.Entry(8);
    const std::uint32_t expected = vpc::Pixel(c);
    EXPECT_EQ(gif.last[0], expected);
    // Pixel 0 covers columns 0 and 1 of canvas rows 0 and 1, so index 641 is its lower right
    // corner and index 2 already belongs to pixel 1.
    EXPECT_EQ(gif.last[641], expected);
    EXPECT_NE(gif.last[2], expected);
}

TEST_F(RecorderTest, AColourTableChangeAloneIsANewPicture) {
    machine().vga.Graphics()[100] = 7;
    Run(6, [&](int r) {
        if (r == 3) machine().vga.SetEntry(7, {63, 0, 0});
        if (r == 5) machine().vga.SetEntry(200, {0, 63, 0});  // a colour no pixel shows
    });
    const Recording gif = ReadGif(path_);
    ASSERT_TRUE(gif.valid);
    EXPECT_EQ(gif.frames, 2);
    // Pixel 100 doubled starts at column 200, and 63, the top of a 6-bit channel, becomes 0xFF.
    EXPECT_EQ(gif.last[200], 0xFFFF0000u);
}

TEST_F(RecorderTest, TextScreensAreRecordedUnscaledIn16Colours) {
    machine().vga.SetMode(vpc::ModeText80);
    machine().vga.PutCell(0, 0, 0xDB, 0x1E);  // a full block, yellow on blue
    Run(2, [](int) {});
    const Recording gif = ReadGif(path_);
    ASSERT_TRUE(gif.valid);
    EXPECT_EQ(gif.frames, 1);
    const std::uint32_t yellow = vpc::Pixel(machine().vga.Entry(62));
    const std::uint32_t blue = vpc::Pixel(machine().vga.Entry(1));
    const bool fonts = vpc::TextFont(16) != nullptr;
    // Row 5, column 3 lies in the first 8-pixel cell; without the fonts the block leaves only its
    // background there. Column 8, checked next, is the first of the neighbouring cell.
    EXPECT_EQ(gif.last[5 * 640 + 3], fonts ? yellow : blue);
    EXPECT_EQ(gif.last[5 * 640 + 8], vpc::Pixel(machine().vga.Entry(0)));
}

// The recording of a whole run is complete however the run ends, and ends
// on the screen the run ended with.  A signal comes while the run is held
// at frame 40's snapshot.
TEST(Recording, IsCompleteAfterEveryWayOut) {
    struct Case {
        const char* name;
        const char* keys;
        int signal;  // sent at frame 40, 0 for none
        int status;  // exit code, or the signal that ended it
    };
    const Case cases[] = {
        {"normal end", "esc@300ms", 0, 0},
        {"ctrl-break", "esc@300ms,ctrl-break@300ms", 0, 255},
        {"SIGTERM", "", SIGTERM, SIGTERM},
        {"SIGHUP", "", SIGHUP, SIGHUP},
    };
    for (const Case& c : cases) {
        const std::string folder = display_test::TempFolder(), path = folder + "/run.gif";
        std::unique_ptr<zelmot_test::Gate> gate;
        // Made before the child starts, so it is in place when the run comes to write this
        // snapshot.
        if (c.signal != 0) gate = std::make_unique<zelmot_test::Gate>(folder + "/frame-000040.vram");
        const auto env = display_test::ProbeEnvironment({"ZELMOT_VIDEO=none", "ZELMOT_RECORD=" + path,
                                                         std::string("ZELMOT_KEYS=") + c.keys,
                                                         "ZELMOT_SNAPSHOT_DIR=" + folder,
                                                         "ZELMOT_SNAPSHOT_AT=40,exit"});
        zelmot::support::ChildOptions options;
        options.argv = {ZELMOT_PROBE};
        options.env = env;
        options.err = folder + "/stderr";
        zelmot::support::Child child(options);
        if (gate) {
            // The order is reached, signal, release: the signal must be sent while the run is
            // still held, or it could come at another frame. An EXPECT lets a failed wait go on to
            // the signal and the release.
            EXPECT_TRUE(gate->Reached()) << c.name << ": the run never reached frame 40";
            child.Signal(c.signal);
            gate->Release();
        }
        // Only a hang reaches the deadline.
        const auto end = child.WaitFor(std::chrono::steady_clock::now() + std::chrono::minutes(5));
        ASSERT_FALSE(end.hung) << c.name;
        // In the signal cases the run must be seen to die of that signal, not to exit with a code
        // of its own.
        if (c.signal != 0) {
            EXPECT_EQ(end.signal, c.status) << c.name << " exit " << end.exitCode;
        } else {
            EXPECT_EQ(end.exitCode, c.status) << c.name << " signal " << end.signal;
        }
        const Recording gif = ReadGif(path);
        EXPECT_TRUE(gif.valid) << c.name;
        EXPECT_GE(gif.frames, 2) << c.name;
#if ZELMOT_HAVE_PNG
        // The last picture is the exit snapshot's (mode 13h doubled).
        int width = 0, height = 0;
        std::vector<std::uint32_t> screen;
        ASSERT_TRUE(vpc::ReadPng(folder + "/exit.png", width, height, screen)) << c.name;
        const int scale = width == 320 ? 2 : 1;
        // These sizes bound the loops below, so a mismatch ends the test before any pixel is
        // indexed.
        ASSERT_EQ(width * scale, gif.width) << c.name;
        ASSERT_EQ(height * scale, gif.height) << c.name;
        int wrong = 0;
        for (int y = 0; y < gif.height; ++y) {
            for (int x = 0; x < gif.width; ++x) {
                // With scale 2, gif pixel (5, 3) is held against screen pixel (2, 1), index 1 *
                // 320 + 2 = 322.
                wrong += gif.last[static_cast<std::size_t>(y) * gif.width + x] !=
                         screen[static_cast<std::size_t>(y / scale) * width + x / scale];
            }
        }
        EXPECT_EQ(wrong, 0) << c.name << ": pixels of the last picture that are not the last screen's";
#endif
    }
}

}  // namespace

#endif
