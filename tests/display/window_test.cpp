#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "display_test_util.h"
#include "platform/host/display/display.h"
#include "platform/host/machine/machine.h"
#include "platform/host/machine/signals.h"

#if ZELMOT_HAVE_SDL2 && ZELMOT_HAVE_PNG
#include <SDL.h>

#include "platform/host/display/picture_file.h"
#include "platform/host/display/sdl_library.h"
#include "platform/host/display/window.h"
#include "platform/host/display/window_state.h"
#include "platform/platform.h"
#include "credits/credits.h"

namespace {

// Gives the helpers SDL's functions through the loaded library table instead of linking to them,
// so a window must have been opened first.
const vpc::SdlLibrary& Sdl() {
    std::string why;
    const vpc::SdlLibrary* sdl = vpc::LoadSdl(why);
    if (sdl == nullptr) std::abort();  // Open succeeded, so it is loaded
    return *sdl;
}

// Fills in the scan code, the modifiers and the up or down state, and leaves the key symbol unset.
// A modifier travels inside the event, so Ctrl+F12 needs no separate Ctrl press.
SDL_Event Key(SDL_Scancode key, bool down, std::uint16_t mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = key;
    event.key.keysym.mod = mod;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

// Queues a copy of the event; nothing happens to it until the window next reads the queue. SDL
// returns 1 when the event was queued, 0 when a filter dropped it. Threads call this too while the
// window is waiting in the main one.
void Push(SDL_Event event) { ASSERT_EQ(Sdl().PushEvent(&event), 1); }

// How many events wait in SDL's queue (which any thread may look at).
int Queued() {
    using Peep = int (*)(SDL_Event*, int, SDL_eventaction, Uint32, Uint32);
    static const Peep peep = [] {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);  // already loaded
        return library ? reinterpret_cast<Peep>(dlsym(library, "SDL_PeepEvents")) : nullptr;
    }();
    return peep ? peep(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) : -1;
}

// A key pressed and let go, as the window gets it.
void Press(SDL_Scancode key, std::uint16_t mod = KMOD_NONE) {
    Push(Key(key, true, mod));
    Push(Key(key, false, mod));
}

// Names in sorted order, because a directory is listed in no particular order and the tests
// compare whole lists. A folder that does not exist gives an empty list instead of an exception.
std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps the bytes as they are, which the comparisons of whole PNG files need. A file
// that cannot be opened reads as empty.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The window under SDL's offscreen driver, on a fresh machine.
class WindowTest : public ::testing::Test {
protected:
    void Open(vpc::Aspect aspect, vpc::Hold hold = vpc::Hold::Auto, const std::string& captures = "capture",
              void (*more)(vpc::Settings&) = nullptr) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // GL drivers loaded for nothing (and leaking) in a headless test.
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
        vpc::Settings settings;
        settings.video = vpc::Video::None;
        settings.snapshotDir = display_test::TempFolder();
        settings.aspect = aspect;
        settings.hold = hold;
        settings.speed = vpc::Speed::Max;
        settings.captureDir = settings.snapshotDir + "/" + captures;
        if (more != nullptr) more(settings);
        ASSERT_EQ(vpc::Machine::Boot(settings, vpc::HostDisplays()), "");
        std::string why;
        window_ = vpc::WindowDisplay::Open(settings, machine().screen(), machine(), why, options_);
        if (window_ == nullptr) GTEST_SKIP() << "no offscreen window: " << why;
    }
    void TearDown() override {
        if (window_) window_->Finish(true);
    }
    const std::string& captureDir() { return machine().settings().captureDir; }
    vpc::Machine& machine() { return vpc::Machine::Get(); }

    // What the window shows at size w x h, and the snapshot's picture.
    void Show(int w, int h) {
        window_->Resize(w, h);
        window_->Refresh();
        window_->Refresh();
        ASSERT_TRUE(window_->ReadPixels(width_, height_, shown_));
        ASSERT_EQ(width_, w);
        ASSERT_EQ(height_, h);
        machine().Snapshot("shot");
        ASSERT_TRUE(vpc::ReadPng(machine().settings().snapshotDir + "/shot.png", pngW_, pngH_, png_));
    }
    std::uint32_t At(int x, int y) const { return shown_[static_cast<std::size_t>(y) * width_ + x]; }
    std::uint32_t Png(int x, int y) const { return png_[static_cast<std::size_t>(y) * pngW_ + x]; }

    // Gives the 256 palette entries different colours, with components from 0 to 63, so a wrong
    // palette index shows up as a wrong pixel. Entries 36 and 100 share red 36 and blue 27, but
    // their greens are 9 and 25.
    void DrawGraphics(bool stripesOnly) {
        machine().vga.SetMode(vpc::ModeGraphics256);
        for (int i = 0; i < 256; ++i) {
            machine().vga.SetEntry(static_cast<std::uint8_t>(i),
                                   {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i / 4),
                                    static_cast<std::uint8_t>(63 - i % 64)});
        }
        // The index wraps at 256: the pixel at x 40, y 2 gets 280 + 26 = 306, stored as 50.
        // Neighbours differ by 7 across and 13 down, so a picture shifted by one pixel cannot
        // pass. With stripesOnly each row is the same.
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                machine().vga.Graphics()[y * 320 + x] = static_cast<std::uint8_t>(stripesOnly ? x * 7 : x * 7 + y * 13);
            }
        }
    }

    vpc::WindowOptions options_{.offscreen = true};
    std::unique_ptr<vpc::WindowDisplay> window_;
    // Sizes of shown_ and png_, filled by Show; At and Png need them for their indexes.
    int width_ = 0, height_ = 0, pngW_ = 0, pngH_ = 0;
    std::vector<std::uint32_t> shown_, png_;
};

// What the window shows, drawn into its own pixels and through SDL's
// renderer (the way for desktops whose pixels are not plain 32-bit RGB).
class WindowPicture : public WindowTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { options_.throughRenderer = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Drawn, WindowPicture, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Renderer" : "Pixels"; });

TEST_P(WindowPicture, SquarePixelsAtAWholeMultipleAreTheSnapshotScaledExactly) {
    Open(vpc::Aspect::Square);
    DrawGraphics(false);
    Show(960, 600);
    ASSERT_EQ(pngW_, 320);
    ASSERT_EQ(pngH_, 200);
    // Mismatches are counted and checked once, so a bad picture gives one failure instead of up to
    // 576,000. At scale 3 the window pixel (7, 4) must equal the snapshot's (2, 1).
    int wrong = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 960; ++x) wrong += At(x, y) != Png(x / 3, y / 3);
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(WindowPicture, FourThreeIsCentredWithBlackBordersAndSharpColumns) {
    Open(vpc::Aspect::FourThree);
    // Vertical stripes: whatever smoothing the 1.2 row stretch does, each
    // column keeps its colour.
    DrawGraphics(true);
    Show(800, 480);
    ASSERT_EQ(pngW_, 320);
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 800; ++x) {
            // A height of 480 allows a 4:3 picture 640 wide, which leaves (800 - 640) / 2 = 80
            // black columns on each side. Each picture column covers two window columns, so x 83
            // shows column 1; rows are stretched 2.4 times.
            const bool inside = x >= 80 && x < 720;
            wrong += At(x, y) != (inside ? Png((x - 80) / 2, y * 200 / 480) : 0xFF000000u);
        }
    }
    EXPECT_EQ(wrong, 0);
    // Here the height is the limit, on the next line the width: 640 across gives 640 * 3 / 4 = 480
    // down, although that picture has 400 rows.
    EXPECT_EQ(vpc::WindowDisplay::Placement(800, 480, 320, 200, false).w, 640);
    EXPECT_EQ(vpc::WindowDisplay::Placement(640, 800, 640, 400, false).h, 480);
}

TEST_P(WindowPicture, TheCreditsScreenShowsAsTheSnapshot) {
    // Square pixels make 640 x 400 a scale of one, so the two pixel arrays can be compared whole;
    // a 4:3 shape would not fill this window.
    Open(vpc::Aspect::Square);
    SetTextMode(3);
    ShowCredits();
    Show(640, 400);
    ASSERT_EQ(pngW_, 640);
    ASSERT_EQ(pngH_, 400);
    EXPECT_EQ(shown_, png_);
}

TEST_F(WindowTest, KeysArriveAsSet1MakeAndBreakCodes) {
    Open(vpc::Aspect::FourThree);
    struct Case {
        SDL_Scancode key;
        std::uint8_t make;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_A, 0x1E},  {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_0, 0x0B},  {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_SPACE, 0x39},  {SDL_SCANCODE_UP, 0x48}, {SDL_SCANCODE_LEFT, 0x4B},
    };
    for (const Case& c : cases) {
        for (bool down : {true, false}) {
            Push(Key(c.key, down));
            const std::size_t buffered = machine().keyboard.Buffered();
            window_->Refresh();
            // A key press is one key in the BIOS buffer; a release none.
            EXPECT_EQ(machine().keyboard.Buffered(), buffered + (down ? 1 : 0)) << Sdl().GetScancodeName(c.key);
            EXPECT_EQ(ReadScanCode(), down ? c.make : c.make | 0x80) << Sdl().GetScancodeName(c.key);
        }
        machine().keyboard.EmptyBuffer();
    }
}

TEST_F(WindowTest, ATapWithinOneFrameIsSeenByTheNextLook) {
    Open(vpc::Aspect::FourThree);
    struct Case {
        SDL_Scancode key;
        std::vector<int> seen;  // by three looks at the port after one refresh
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, {0x01, 0x81, 0x81}},
        {SDL_SCANCODE_UP, {0x48, 0xC8, 0xC8}},
    };
    for (const Case& c : cases) {
        Press(c.key);  // down and up in the same refresh, as xdotool's tap
        window_->Refresh();
        std::vector<int> seen;
        for (int i = 0; i < 3; ++i) seen.push_back(ReadScanCode());
        EXPECT_EQ(seen, c.seen) << Sdl().GetScancodeName(c.key);
    }
}

TEST_P(WindowPicture, FourThreeAtAWholeMultipleIsTheSnapshotScaledExactly) {
    Open(vpc::Aspect::FourThree);
    DrawGraphics(false);
    // 1600 x 1200 is 5 x 6 times 320 x 200: one sharp pass, no smoothing.
    Show(1600, 1200);
    int wrong = 0;
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 1600; ++x) wrong += At(x, y) != Png(x / 5, y / 6);
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(WindowPicture, AChangedLayoutLeavesNothingOfThePictureInTheBorders) {
    Open(vpc::Aspect::FourThree);
    DrawGraphics(true);
    Show(800, 480);  // the picture across x 80-719
    Show(640, 800);  // now 640 x 480 from y 160: bands above and below
    // Gives y 160 and height 480, so rows 0-159 and 640-799 must be black. The earlier layout had
    // picture in rows 0-479, which is what could be left over in the upper band.
    const auto place = vpc::WindowDisplay::Placement(640, 800, 320, 200, false);
    int wrong = 0;
    for (int y = 0; y < 800; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (y < place.y || y >= place.y + place.h) wrong += At(x, y) != 0xFF000000u;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Two window columns for each picture column, so x 321 is column 160. Row 0 of the snapshot
    // will do, as the stripes are the same in every row.
    EXPECT_EQ(At(321, place.y + place.h / 2), Png(160, 0)) << "the picture, in its new place";
}

// The first size asked for, whatever the desktop; full screen covers it.
TEST_F(WindowTest, ScaleAndFullScreenSetTheFirstSize) {
    struct Case {
        const char* name;
        vpc::Aspect aspect;
        void (*set)(vpc::Settings&);
        int width, height;  // 0: the whole display
    };
    const Case cases[] = {
        {"scale 1", vpc::Aspect::FourThree, [](vpc::Settings& s) { s.scale = 1; }, 320, 240},
        {"scale 2", vpc::Aspect::FourThree, [](vpc::Settings& s) { s.scale = 2; }, 640, 480},
        {"scale 2, square", vpc::Aspect::Square, [](vpc::Settings& s) { s.scale = 2; }, 640, 400},
        {"full screen", vpc::Aspect::FourThree, [](vpc::Settings& s) { s.fullscreen = true; }, 0, 0},
    };
    for (const Case& c : cases) {
        Open(c.aspect, vpc::Hold::Auto, "capture", c.set);
        if (window_ == nullptr) return;
        window_->Refresh();
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        ASSERT_TRUE(window_->ReadPixels(width, height, pixels)) << c.name;
        SDL_Rect display{};
        ASSERT_EQ(Sdl().GetDisplayUsableBounds(0, &display), 0);
        EXPECT_EQ(width, c.width != 0 ? c.width : display.w) << c.name;
        EXPECT_EQ(height, c.height != 0 ? c.height : display.h) << c.name;
        window_->Finish(false);
        window_.reset();
    }
}

TEST(WindowState, IsReadBackAsWritten) {
    const vpc::WindowPlace place{-40, 60, 700, 500};
    EXPECT_EQ(vpc::ParseWindowState(vpc::WindowStateText(place)), place);
    const std::string path = display_test::TempFolder() + "/config/zelmot/window-state";
    ASSERT_TRUE(vpc::WriteWindowState(path, place)) << "with the folders made";
    EXPECT_EQ(vpc::ReadWindowState(path), place);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "the mode of every other output";
}

TEST(WindowState, APlaceNotWholeIsNone) {
    const char* const texts[] = {
        "",
        "x = 1\ny = 2\nwidth = 3\n",              // no height
        "x = 1\ny = 2\nwidth = 0\nheight = 4\n",  // no size
        "x = 1\ny = 2\nwidth = 3\nheight = four\n",
        "x = 1\ny = 2\nwidth = 3\nheight = 4\nx = 5\n",  // twice
        "x = 99999999999\ny = 2\nwidth = 3\nheight = 4\n",
    };
    for (const char* text : texts) EXPECT_EQ(vpc::ParseWindowState(text), std::nullopt) << text;
    EXPECT_EQ(vpc::ParseWindowState("# a note\n\nheight = 4\r\n width=3 \ny = 2\nx = 1\nother = 7\n"),
              (vpc::WindowPlace{1, 2, 3, 4}));
    EXPECT_EQ(vpc::ReadWindowState(display_test::TempFolder() + "/none"), std::nullopt);
}

TEST_F(WindowTest, PresentsOnlyWhenTheScreenChanged) {
    Open(vpc::Aspect::FourThree);
    DrawGraphics(false);
    window_->Refresh();
    const std::uint64_t shown = window_->Presents();
    for (int i = 0; i < 5; ++i) window_->Refresh();
    EXPECT_EQ(window_->Presents(), shown) << "nothing changed, nothing presented";
    machine().vga.Graphics()[12345] ^= 1;
    window_->Refresh();
    EXPECT_EQ(window_->Presents(), shown + 1);
    machine().vga.SetEntry(7, {1, 2, 3});
    window_->Refresh();
    EXPECT_EQ(window_->Presents(), shown + 2);
}

TEST_F(WindowTest, HotkeysActOnTheWindowAndNeverReachTheMachine) {
    Open(vpc::Aspect::FourThree);
    DrawGraphics(false);
    window_->Refresh();
    machine().keyboard.EmptyBuffer();
    const std::uint8_t latch = machine().keyboard.Latch();

    // The speed a step down, to the slowest and past it, then up to max and past it.
    struct Step {
        SDL_Scancode key;
        const char* title;
    };
    const Step steps[] = {
        {SDL_SCANCODE_F11, "Zelmot (486DX2 speed)"},
        {SDL_SCANCODE_F11, "Zelmot"},
        {SDL_SCANCODE_F11, "Zelmot (386DX speed)"},
        {SDL_SCANCODE_F11, "Zelmot (386SX speed)"},
        {SDL_SCANCODE_F11, "Zelmot (386SX speed)"},
        {SDL_SCANCODE_F12, "Zelmot (386DX speed)"},
        {SDL_SCANCODE_F12, "Zelmot"},
        {SDL_SCANCODE_F12, "Zelmot (486DX2 speed)"},
        {SDL_SCANCODE_F12, "Zelmot (max speed)"},
        {SDL_SCANCODE_F12, "Zelmot (max speed)"},
    };
    for (const Step& step : steps) {
        Press(step.key, KMOD_LCTRL);
        window_->Refresh();
        EXPECT_EQ(window_->Title(), step.title);
    }
    EXPECT_EQ(machine().speed(), vpc::Speed::Max);

    Press(SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LALT);
    window_->Refresh();
    EXPECT_NE(window_->Title().find("recording"), std::string::npos) << window_->Title();
    machine().vga.Graphics()[0] ^= 0xFF;
    window_->Refresh();
    Press(SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LALT);
    window_->Refresh();
    EXPECT_EQ(window_->Title().find("recording"), std::string::npos) << window_->Title();
    // The same with Shift, where the desktop keeps Ctrl+Alt+F5.
    Press(SDL_SCANCODE_F5, KMOD_RCTRL | KMOD_LSHIFT);
    window_->Refresh();
    machine().vga.Graphics()[0] ^= 0xFF;
    window_->Refresh();
    Press(SDL_SCANCODE_F5, KMOD_RCTRL | KMOD_LSHIFT);
    window_->Refresh();

    EXPECT_EQ(machine().keyboard.Latch(), latch) << "no scan code of a hotkey";
    EXPECT_EQ(machine().keyboard.Buffered(), 0u);
    ASSERT_EQ(Files(captureDir()), (std::vector<std::string>{"zelmot-0001.gif", "zelmot-0002.gif"}));
    const std::string gif = Contents(captureDir() + "/zelmot-0001.gif");
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.back(), ';') << "a finished GIF";
}

TEST_F(WindowTest, ScreenshotsAreTheSnapshotPictureAndNeverOverwrite) {
    Open(vpc::Aspect::FourThree);
    DrawGraphics(false);
    window_->Refresh();
    // Someone else's file where the second screenshot would go.
    ASSERT_EQ(mkdir(captureDir().c_str(), 0777), 0);
    std::ofstream(captureDir() + "/zelmot-0002.png") << "theirs";
    Press(SDL_SCANCODE_F5, KMOD_RCTRL);
    Press(SDL_SCANCODE_PRINTSCREEN);
    window_->Refresh();
    EXPECT_EQ(Files(captureDir()), (std::vector<std::string>{"zelmot-0001.png", "zelmot-0002.png", "zelmot-0003.png"}));
    EXPECT_EQ(Contents(captureDir() + "/zelmot-0002.png"), "theirs");
    machine().Snapshot("shot");
    const std::string snapshot = Contents(machine().settings().snapshotDir + "/shot.png");
    EXPECT_EQ(Contents(captureDir() + "/zelmot-0001.png"), snapshot);
    EXPECT_EQ(Contents(captureDir() + "/zelmot-0003.png"), snapshot);
    EXPECT_EQ(machine().keyboard.Buffered(), 0u);
}

// The default capture folder is in a pictures folder that may not be there
// yet; what is written there gets the mode of every other output.
TEST_F(WindowTest, CapturesMakeTheirFoldersAndHaveTheModeOfEveryOutput) {
    const mode_t mask = umask(027);
    Open(vpc::Aspect::FourThree, vpc::Hold::Auto, "Pictures/zelmot");
    DrawGraphics(false);
    window_->Refresh();
    Press(SDL_SCANCODE_F5, KMOD_RCTRL);
    Press(SDL_SCANCODE_F5, KMOD_RCTRL | KMOD_LSHIFT);
    window_->Refresh();
    Press(SDL_SCANCODE_F5, KMOD_RCTRL | KMOD_LSHIFT);
    window_->Refresh();
    umask(mask);
    const std::vector<std::string> expected = {"zelmot-0001.png", "zelmot-0002.gif"};
    ASSERT_EQ(Files(captureDir()), expected);
    for (const std::string& name : expected) {
        struct stat st {};
        ASSERT_EQ(stat((captureDir() + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    }
}

TEST_F(WindowTest, PauseStopsTheClockAndKeepsKeysFromTheMachine) {
    Open(vpc::Aspect::FourThree);
    window_->Refresh();
    machine().keyboard.EmptyBuffer();
    // The key after Pause comes while paused.  Once the paused window waits
    // for its events, a second Pause resumes, a quarter second later: a
    // quarter second the machine's clock does not count.
    Press(SDL_SCANCODE_PAUSE);
    Press(SDL_SCANCODE_LSHIFT);  // no key of its own: no step either
    const pid_t self = gettid();
    std::atomic<bool> resumed{false};
    std::thread resume([&] {
        display_test::WaitUntilAsleep(self);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        resumed = true;
        Press(SDL_SCANCODE_PAUSE, KMOD_LALT);
    });
    const std::int64_t start = display_test::NowMs();
    const std::uint64_t before = machine().Milliseconds();
    window_->Refresh();
    const bool waited = resumed;
    const std::uint64_t counted = machine().Milliseconds() - before;
    const std::int64_t took = display_test::NowMs() - start;
    resume.join();
    EXPECT_TRUE(waited) << "the pause ended before the second Pause";
    // (Whole milliseconds on both sides: 2 ms of rounding.)
    EXPECT_LE(static_cast<std::int64_t>(counted) + 250, took + 2) << "the machine's clock counted the pause";
    EXPECT_EQ(machine().keyboard.Buffered(), 0u) << "a paused machine gets no keys";
    EXPECT_EQ(window_->Title(), "Zelmot (max speed)");
}

// While paused a key runs the machine on to its next picture, shown, and
// then it is paused again; the key itself never reaches the machine.
TEST_F(WindowTest, AKeyWhilePausedStepsToTheNextPicture) {
    Open(vpc::Aspect::FourThree);
    DrawGraphics(false);
    window_->Refresh();
    machine().keyboard.EmptyBuffer();
    const pid_t self = gettid();
    // Paused; the key comes once it waits, and the step begins.
    Press(SDL_SCANCODE_PAUSE);
    std::thread key([&] {
        display_test::WaitUntilAsleep(self);
        Press(SDL_SCANCODE_A);
    });
    window_->Refresh();
    key.join();
    EXPECT_EQ(window_->Title(), "Zelmot (paused, max speed)") << "running on to the next picture";
    const std::uint64_t presents = window_->Presents();
    window_->Refresh();  // nothing new drawn: still stepping
    EXPECT_EQ(window_->Presents(), presents);
    // The next picture: shown, then paused again until Pause.
    machine().vga.Graphics()[100] ^= 0xFF;
    std::thread resume([&] {
        display_test::WaitUntilAsleep(self);
        Press(SDL_SCANCODE_PAUSE);
    });
    window_->Refresh();
    resume.join();
    EXPECT_EQ(window_->Presents(), presents + 1);
    EXPECT_EQ(window_->Title(), "Zelmot (max speed)");
    EXPECT_EQ(machine().keyboard.Buffered(), 0u) << "the stepping key is no key of the machine's";
}

TEST_F(WindowTest, CtrlPauseIsStillCtrlBreak) {
    Open(vpc::Aspect::FourThree);
    Press(SDL_SCANCODE_PAUSE, KMOD_LCTRL);
    window_->Refresh();  // returns: no pause
    EXPECT_EXIT(machine().AfterOutput(), ::testing::ExitedWithCode(255), "");
}

// Heard at once, acted on at the intro's next console output: the title
// says so in between, however it came.
TEST_F(WindowTest, ThePendingCtrlBreakIsInTheTitle) {
    struct Case {
        const char* name;
        void (*send)();
    };
    const Case cases[] = {
        {"Ctrl-C", [] { Press(SDL_SCANCODE_C, KMOD_LCTRL); }},
        {"SIGINT", [] { vpc::PendingCtrlBreak = 1; }},  // what its handler does
    };
    for (const Case& c : cases) {
        Open(vpc::Aspect::FourThree);
        window_->Refresh();
        EXPECT_EQ(window_->Title().find("Ctrl-Break"), std::string::npos) << c.name << ": " << window_->Title();
        c.send();
        window_->Refresh();
        EXPECT_NE(window_->Title().find("Ctrl-Break pending"), std::string::npos) << c.name << ": " << window_->Title();
        EXPECT_EXIT(
            {
                machine().BeforeOutput();
                machine().AfterOutput();
            },
            ::testing::ExitedWithCode(255), "")
            << c.name;
        window_->Finish(false);
        window_.reset();
        vpc::PendingCtrlBreak = 0;
    }
}

TEST_F(WindowTest, CtrlF9SwitchesTheMachineOff) {
    Open(vpc::Aspect::FourThree);
    EXPECT_EXIT(
        {
            Press(SDL_SCANCODE_F9, KMOD_LCTRL);
            window_->Refresh();
        },
        ::testing::ExitedWithCode(255), "");
}

// Finish after a normal end with ZELMOT_HOLD=key: the last screen stays
// until the event, sent once the window holds it and has taken a modifier
// alone, which is no key.
TEST_F(WindowTest, TheLastScreenStaysUntilAKeyAClickOrClosing) {
    struct Case {
        const char* name;
        SDL_Event event;
    };
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    const Case cases[] = {
        {"a key", Key(SDL_SCANCODE_SPACE, true)},
        {"a click", click},
        {"closing", close},
        {"quitting", quit},
        {"Ctrl+F9", Key(SDL_SCANCODE_F9, true, KMOD_LCTRL)},
    };
    for (const Case& c : cases) {
        Open(vpc::Aspect::FourThree, vpc::Hold::Key);
        SetTextMode(3);
        ShowCredits();
        // Pressed before the end: these do not end the hold.
        Press(SDL_SCANCODE_X);
        const pid_t self = gettid();
        std::atomic<bool> ended{false}, sent{false};
        std::thread later([&] {
            if (!display_test::WaitUntilAsleep(self)) return;  // holding
            Push(Key(SDL_SCANCODE_LSHIFT, true));
            // Taken, and the window waits again.
            while (!ended && !(Queued() == 0 && display_test::Asleep(self))) usleep(1000);
            if (ended) return;
            sent = true;
            SDL_Event event = c.event;
            Push(event);
        });
        window_->Finish(true);
        const bool heldUntilTheEvent = sent;
        ended = true;
        later.join();
        EXPECT_TRUE(heldUntilTheEvent) << c.name << ": the hold ended before it";
        window_.reset();
    }
}

TEST_F(WindowTest, NoHoldAfterAFailureOrWhenOff) {
    for (const auto& [hold, normalEnd] :
         {std::pair{vpc::Hold::Key, false}, std::pair{vpc::Hold::Off, true}, std::pair{vpc::Hold::Auto, true}}) {
        // Auto holds only a window on a desktop, never the offscreen one.
        Open(vpc::Aspect::FourThree, hold);
        // A hold would wait for a key: one comes if Finish has not returned
        // after a minute.
        std::mutex lock;
        std::condition_variable done;
        bool returned = false, keyed = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> held(lock);
            if (done.wait_for(held, std::chrono::seconds(60), [&] { return returned; })) return;
            keyed = true;
            Push(Key(SDL_SCANCODE_SPACE, true));
        });
        window_->Finish(normalEnd);
        {
            std::lock_guard<std::mutex> held(lock);
            returned = true;
        }
        done.notify_one();
        watchdog.join();
        EXPECT_FALSE(keyed) << "held the last screen";
        window_.reset();
    }
}

}  // namespace

#endif
