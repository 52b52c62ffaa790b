// ZELMOT_VIDEO=window: the screen in an SDL2 window, 4:3 like the monitor
// (or square pixels), sharp at any size, with the hotkeys DOSBox users know.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/display/display.h"
#include "platform/host/display/render.h"
#include "platform/host/display/screen_watch.h"
#include "platform/host/display/sharp_scale.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace vpc {

struct SdlLibrary;

// How the window is made.  The program's own runs take the defaults: a
// window on the desktop the environment names.
struct WindowOptions {
    // On the driver SDL was given (its offscreen one) in place of a
    // desktop: none is asked, watched or remembered, and the last
    // screen is held only when ZELMOT_HOLD=key says so.
    bool offscreen = false;
    // Drawn through SDL's renderer even where the window's own pixels
    // are plain 32-bit RGB.
    bool throughRenderer = false;
};

class WindowDisplay : public Display {
public:
    // nullptr, with why, when no window can be opened.
    static std::unique_ptr<WindowDisplay> Open(const Settings& settings, const Screen& screen, HostInput& input,
                                               std::string& why, const WindowOptions& options = {});
    ~WindowDisplay() override;

    void Refresh() override;
    // After a normal end the window may keep the last screen until a key,
    // a click or closing it (ZELMOT_HOLD).
    void Finish(bool normalEnd) override;

    // As the user resizing the window; shown from the next refresh.
    void Resize(int width, int height);
    // The window's pixels as last presented, 0xFFRRGGBB.
    bool ReadPixels(int& width, int& height, std::vector<std::uint32_t>& pixels);
    // What the title bar says.
    const std::string& Title() const { return title_; }
    // Presents so far, for the tests of presenting only what changed.
    std::uint64_t Presents() const { return presents_; }

    // The part of a window of outputW x outputH the picture covers.
    struct Rect {
        int x, y, w, h;
        bool operator==(const Rect&) const = default;
    };
    static Rect Placement(int outputW, int outputH, int sourceW, int sourceH, bool square);

private:
    enum class State { Running, Paused, Holding };

    WindowDisplay(const SdlLibrary& sdl, const Settings& settings, const Screen& screen, HostInput& input,
                  const WindowOptions& options);
    void HandleEvents();
    void HandleEvent(const SDL_Event& event);
    bool HandleHotkey(const SDL_Event& event);
    bool UpdatePicture();  // true when the picture changed
    bool OpenRenderer(std::string& why);
    void SetIcon();
    void RememberPlace();
    void Present();
    void PresentPixels();
    void PresentRendered();
    void PaintBorders(int outputW, int outputH, const Rect& place);
    void RunPaused();
    void HoldLastScreen();
    void ShowTitle();
    void Screenshot();
    void StartRecording();
    void StopRecording();
    void Close();
    // The desktop went away: SDL is not called again, and the run ends.
    [[noreturn]] void Lost(const std::string& what);
    static void ConnectionLost();
    void WatchDesktop();
    void CheckDesktop();

    const SdlLibrary& sdl_;
    const Screen& screen_;
    HostInput& input_;
    bool lost_ = false;
    bool onWayland_ = false;
    void* wayland_ = nullptr;  // SDL's wl_display, to ask whether it failed
    bool square_;
    bool offscreen_;
    bool holds_;  // keeps the last screen after a normal end
    std::string captureDir_;
    std::string statePath_;  // where its size and place are kept; empty: not kept

    SDL_Window* window_ = nullptr;
    bool drawsPixels_ = false;  // into the window's surface; else through renderer_
    SharpScale scale_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* source_ = nullptr;    // the picture, unscaled
    SDL_Texture* upscaled_ = nullptr;  // the picture at a whole multiple, sharp
    int sourceW_ = 0, sourceH_ = 0;
    int upscaledW_ = 0, upscaledH_ = 0;
    bool upscaledStale_ = true;  // the source changed since it was scaled
    bool stale_ = true;          // the window needs presenting again
    bool bordersStale_ = true;   // the borders need painting again
    bool keepsPixels_ = false;   // the renderer draws into a surface that keeps its pixels
    Rect placed_{};
    int placedW_ = 0, placedH_ = 0;  // the output size the borders were painted for
    std::uint64_t presents_ = 0;

    State state_ = State::Running;
    bool pauseWanted_ = false;
    bool stepping_ = false;        // running on from a pause to the next picture
    bool swallowRelease_[4] = {};  // F5, F9, F12, F11 went down as hotkeys
    std::string title_;

    std::unique_ptr<Display> recording_;
    std::string recordingTemp_;
    int nextCapture_ = 1;

    ScreenWatch watch_;
    ScreenImage image_;
};

}  // namespace vpc
