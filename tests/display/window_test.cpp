#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "display_test_util.h"
#include "platform/host/machine/machine.h"

#if ZELMOT_HAVE_SDL2 && ZELMOT_HAVE_PNG
#include <SDL.h>

#include "platform/host/display/picture_file.h"
#include "platform/host/display/window.h"
#include "platform/platform.h"
#include "credits/credits.h"

namespace {

// The window under SDL's offscreen driver, on a fresh machine.
class WindowTest : public ::testing::Test {
protected:
    void Open(vpc::Aspect aspect) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // GL drivers loaded for nothing (and leaking) in a headless test.
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
        vpc::Settings settings;
        settings.video = vpc::Video::None;
        settings.snapshotDir = display_test::TempFolder();
        settings.aspect = aspect;
        ASSERT_EQ(vpc::Machine::Boot(settings), "");
        std::string why;
        window_ = vpc::WindowDisplay::Open(settings, why);
        if (window_ == nullptr) GTEST_SKIP() << "no offscreen window: " << why;
    }
    void TearDown() override {
        if (window_) window_->Finish(machine(), true);
    }
    vpc::Machine& machine() { return vpc::Machine::Get(); }

    // What the window shows at size w x h, and the snapshot's picture.
    void Show(int w, int h) {
        window_->Resize(w, h);
        window_->Refresh(machine());
        window_->Refresh(machine());
        ASSERT_TRUE(window_->ReadPixels(width_, height_, shown_));
        ASSERT_EQ(width_, w);
        ASSERT_EQ(height_, h);
        machine().Snapshot("shot");
        ASSERT_TRUE(vpc::ReadPng(machine().settings().snapshotDir + "/shot.png", pngW_, pngH_, png_));
    }
    std::uint32_t At(int x, int y) const { return shown_[static_cast<std::size_t>(y) * width_ + x]; }
    std::uint32_t Png(int x, int y) const { return png_[static_cast<std::size_t>(y) * pngW_ + x]; }

    void DrawGraphics(bool stripesOnly) {
        machine().vga.SetMode(vpc::ModeGraphics256);
        for (int i = 0; i < 256; ++i) {
            machine().vga.SetEntry(static_cast<std::uint8_t>(i),
                                   {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i / 4),
                                    static_cast<std::uint8_t>(63 - i % 64)});
        }
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                machine().vga.Graphics()[y * 320 + x] = static_cast<std::uint8_t>(stripesOnly ? x * 7 : x * 7 + y * 13);
            }
        }
    }

    std::unique_ptr<vpc::WindowDisplay> window_;
    int width_ = 0, height_ = 0, pngW_ = 0, pngH_ = 0;
    std::vector<std::uint32_t> shown_, png_;
};

TEST_F(WindowTest, SquarePixelsAtAWholeMultipleAreTheSnapshotScaledExactly) {
    Open(vpc::Aspect::Square);
    DrawGraphics(false);
    Show(960, 600);
    ASSERT_EQ(pngW_, 320);
    ASSERT_EQ(pngH_, 200);
    int wrong = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 960; ++x) wrong += At(x, y) != Png(x / 3, y / 3);
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(WindowTest, FourThreeIsCentredWithBlackBordersAndSharpColumns) {
    Open(vpc::Aspect::FourThree);
    // Vertical stripes: whatever smoothing the 1.2 row stretch does, each
    // column keeps its colour.
    DrawGraphics(true);
    Show(800, 480);
    ASSERT_EQ(pngW_, 320);
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 800; ++x) {
            const bool inside = x >= 80 && x < 720;
            wrong += At(x, y) != (inside ? Png((x - 80) / 2, y * 200 / 480) : 0xFF000000u);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(vpc::WindowDisplay::Placement(800, 480, 320, 200, false).w, 640);
    EXPECT_EQ(vpc::WindowDisplay::Placement(640, 800, 640, 400, false).h, 480);
}

TEST_F(WindowTest, TheCreditsScreenShowsAsTheSnapshot) {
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
        {SDL_SCANCODE_SPACE, 0x39},  {SDL_SCANCODE_UP, 0x48},  {SDL_SCANCODE_LEFT, 0x4B},
    };
    for (const Case& c : cases) {
        for (bool down : {true, false}) {
            SDL_Event event{};
            event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.keysym.scancode = c.key;
            event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            ASSERT_EQ(SDL_PushEvent(&event), 1);
            const std::size_t buffered = machine().keyboard.Buffered();
            window_->Refresh(machine());
            EXPECT_EQ(machine().keyboard.Latch(), down ? c.make : c.make | 0x80) << SDL_GetScancodeName(c.key);
            // A key press is one key in the BIOS buffer; a release none.
            EXPECT_EQ(machine().keyboard.Buffered(), buffered + (down ? 1 : 0)) << SDL_GetScancodeName(c.key);
        }
        machine().keyboard.EmptyBuffer();
    }
}

}  // namespace

#endif
