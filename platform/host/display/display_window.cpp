// The window itself: opening it on the desktop, refreshing, closing, and
// the desktop going away.  Its other jobs are in the window_*.cpp files.

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/host/display/desktop.h"
#include "platform/host/display/desktop_loss.h"
#include "platform/host/display/displays.h"
#include "platform/host/display/sdl_library.h"
#include "platform/host/display/window.h"
#include "platform/host/display/window_state.h"
#include "platform/host/machine/messages.h"
#include "platform/host/machine/signals.h"
#include "platform/host/machine/user_folders.h"
#include "platform/host/display/picture_file.h"

namespace vpc {

const bool WindowBuilt = true;

namespace {

// OpenGL drawn by the CPU (a desktop without a GPU, a virtual X server)
// costs far more than SDL's own software renderer.
bool SoftwareGl(const SdlLibrary& sdl, SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    // Comparing six letters also takes in SDL's OpenGL ES renderers. For a renderer of another
    // kind there is no GL to ask, so the answer is no.
    if (sdl.GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(sdl.GL_GetProcAddress("glGetString"));
    // Given by value, so no OpenGL header is needed.
    constexpr unsigned GlRenderer = 0x1F01;
    // The lookup may find no function, and glGetString gives null when it has no current context;
    // both count as not software, which leaves the renderer as it is.
    const char* name = getString ? reinterpret_cast<const char*>(getString(GlRenderer)) : nullptr;
    if (name == nullptr) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (std::strstr(name, soft) != nullptr) return true;
    }
    return false;
}

// SDL, its drivers and the libraries they load write their complaints
// (a missing XDG_RUNTIME_DIR, GL driver notes) to standard error; the
// user hears from this program alone, in one line.
class QuietStandardError {
public:
    QuietStandardError() {
        // Text already buffered must go out before the descriptor changes, or it would end up in
        // /dev/null.
        std::fflush(stderr);
        // The copy is put at 3 or above, so it cannot take the place of a standard stream that
        // happens to be closed. Close-on-exec keeps it out of child programs.
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Redirected only when the old descriptor was saved; without the copy there would be no
        // way back.
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    // Two objects holding one saved descriptor would both restore and close it, so copying is
    // ruled out.
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// Takes SDL's log messages and drops them. It stays installed after Open has given standard error
// back.
void IgnoreLog(void*, int, SDL_LogPriority, const char*) {}

constexpr int MinimumWidth = 160, MinimumHeight = 120;
}  // namespace

WindowDisplay::WindowDisplay(const SdlLibrary& sdl, const Settings& settings, const Screen& screen, HostInput& input,
                             const WindowOptions& options)
    : sdl_(sdl),
      screen_(screen),
      input_(input),
      square_(settings.aspect == Aspect::Square),
      offscreen_(options.offscreen),
      // ZELMOT_HOLD=auto: a person at a desktop, not a scripted run.
      holds_(settings.hold == Hold::Key ||
             (settings.hold == Hold::Auto && !options.offscreen && settings.keys.empty())),
      captureDir_(settings.captureDir.empty() ? "capture" : settings.captureDir) {}

namespace {

// The machine's window, for Xlib's handlers; the display's name for the line.
WindowDisplay* watchedWindow = nullptr;

std::string XServerName() {
    const char* display = std::getenv("DISPLAY");
    return std::string("X server on DISPLAY=") + (display != nullptr ? display : "");
}

}  // namespace

void WindowDisplay::ConnectionLost() {
    const std::string what = XServerName() + " closed";
    if (watchedWindow != nullptr) watchedWindow->Lost(what);
    // Before there is a window the run has not started: nothing of it to keep.
    Say("the display went away (" + what + ")");
    AbandonStartUp(255);
}

void WindowDisplay::Lost(const std::string& what) {
    lost_ = true;
    input_.DisplayLost(what);
}

// What the desktop says of the window once it is open.
void WindowDisplay::WatchDesktop() {
    wayland_ = WatchWindow(sdl_, window_);
    onWayland_ = wayland_ != nullptr;
    if (!offscreen_) watchedWindow = this;
}

void WindowDisplay::CheckDesktop() {
    if (lost_ || offscreen_) return;
    if (X11WindowGone()) Lost("its window was destroyed by another program");
}

std::unique_ptr<WindowDisplay> WindowDisplay::Open(const Settings& settings, const Screen& screen, HostInput& input,
                                                   std::string& why, const WindowOptions& options) {
    // Asked first: SDL would settle for drawing nowhere, or wait for ever.
    // The asking connection is held until SDL's are made, so that the
    // server never finds itself without a client in between.
    DesktopHold asking;
    if (!options.offscreen && !DesktopAnswers(settings.desktopWaitMs, why, &asking)) return nullptr;
    const SdlLibrary* sdl = LoadSdl(why);
    if (sdl == nullptr) return nullptr;
    // Xlib's own ends (a message, exit 1) never happen: its handlers are
    // this program's before SDL connects, and again once SDL set its own.
    const bool x11 = !options.offscreen && std::getenv("DISPLAY") != nullptr && WatchX11(ConnectionLost);
    QuietStandardError quiet;
    sdl->LogSetOutputFunction(IgnoreLog, nullptr);
    // The machine handles SIGINT and SIGTERM itself.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's class (X11's WM_CLASS, Wayland's app id) is the desktop
    // entry's StartupWMClass, not the program's file name; SDL 2 reads it
    // from its environment (a user's own stays).
    sdl->SetHint(SDL_HINT_APP_NAME, "zelmot");
    setenv("SDL_VIDEO_X11_WMCLASS", "zelmot", 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", "zelmot", 0);
    sdl->SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // The window's pixels in plain memory (X11's shared memory), not in a
    // texture of a GL that the CPU may be drawing.
    sdl->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = sdl->GetError();
        return nullptr;
    }
    asking.Release();
    if (x11) WatchX11(ConnectionLost);
    const char* driver = sdl->GetCurrentVideoDriver();
    if (!options.offscreen && driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        why = std::string("SDL offers only its ") + driver + " driver, which shows nothing";
        sdl->QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    std::unique_ptr<WindowDisplay> display(new WindowDisplay(*sdl, settings, screen, input, options));
    // N times 320 x 240 (or 320 x 200) when asked; else as it was when last
    // closed, or three times, less when the desktop is small.
    const int unitW = 320, unitH = display->square_ ? 200 : 240;
    int scale = 3;
    SDL_Rect bounds{};
    const bool haveBounds = sdl->GetDisplayUsableBounds(0, &bounds) == 0;
    if (settings.scale != 0) {
        scale = static_cast<int>(settings.scale);
    } else if (haveBounds) {
        while (scale > 1 && (unitW * scale > bounds.w || unitH * scale > bounds.h)) --scale;
    }
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = unitW * scale, height = unitH * scale;
    if (settings.scale == 0 && !settings.fullscreen && !options.offscreen) {
        display->statePath_ = settings.windowStatePath;
    }
    if (const auto last = display->statePath_.empty() ? std::nullopt : ReadWindowState(display->statePath_)) {
        width = std::max(last->width, MinimumWidth);
        height = std::max(last->height, MinimumHeight);
        // Its place only while some of it is still on the desktop.
        if (!haveBounds || (last->x < bounds.x + bounds.w && last->x + width > bounds.x &&
                            last->y < bounds.y + bounds.h && last->y + height > bounds.y)) {
            x = last->x;
            y = last->y;
        }
    }
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                         (settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    display->window_ = sdl->CreateWindow("Zelmot", x, y, width, height, flags);
    if (display->window_ == nullptr) {
        why = sdl->GetError();
        sdl->QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Drawn by this program into the window's own pixels where they are
    // plain 32-bit RGB (X11's shared memory, no GL to load); else by SDL's
    // renderer.
    SDL_Surface* surface = options.throughRenderer ? nullptr : sdl->GetWindowSurface(display->window_);
    if (surface != nullptr &&
        (surface->format->format == SDL_PIXELFORMAT_RGB888 || surface->format->format == SDL_PIXELFORMAT_ARGB8888)) {
        display->drawsPixels_ = true;
    } else {
        if (!display->OpenRenderer(why)) {
            display->Close();
            return nullptr;
        }
    }
    sdl->SetWindowMinimumSize(display->window_, MinimumWidth, MinimumHeight);
    display->SetIcon();
    display->ShowTitle();
    display->WatchDesktop();
    return display;
}

bool WindowDisplay::OpenRenderer(std::string& why) {
    renderer_ = sdl_.CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    if (renderer_ != nullptr && sdl_.GetHint(SDL_HINT_RENDER_DRIVER) == nullptr && SoftwareGl(sdl_, renderer_)) {
        sdl_.DestroyRenderer(renderer_);
        renderer_ = sdl_.CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
        // Where SDL's own cannot draw into the window (on Wayland it has no
        // surface of plain pixels), the GL there is.
        if (renderer_ == nullptr) renderer_ = sdl_.CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    }
    if (renderer_ == nullptr) {
        why = sdl_.GetError();
        return false;
    }
    // The software renderer draws into the window's own surface, which keeps
    // what was drawn between presents; other renderers' back buffers do not.
    SDL_RendererInfo info{};
    keepsPixels_ = sdl_.GetRendererInfo(renderer_, &info) == 0 && std::strcmp(info.name, "software") == 0;
    return true;
}

// The installed icon (_NET_WM_ICON on X11), from the data folder beside
// the program's (PREFIX/share for PREFIX/games or PREFIX/bin), else the
// user's and the system's data folders.
void WindowDisplay::SetIcon() {
    if (!PngBuilt) return;
    std::vector<std::string> folders;
    if (const std::string program = ProgramFolder(); !program.empty()) folders.push_back(program + "/../share");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome != nullptr && *dataHome == '/') folders.emplace_back(dataHome);
    else if (home != nullptr && *home == '/') folders.push_back(std::string(home) + "/.local/share");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        if (const std::string_view dir = dirs.substr(0, colon); !dir.empty() && dir[0] == '/')
            folders.emplace_back(dir);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    for (const std::string& folder : folders) {
        for (const char* size : {"128x128", "256x256"}) {
            const std::string path = folder + "/icons/hicolor/" + size + "/apps/zelmot.png";
            if (!ReadPng(path, width, height, pixels) || width <= 0 || height <= 0) continue;
            SDL_Surface* icon = sdl_.CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4,
                                                                    SDL_PIXELFORMAT_ARGB8888);
            if (icon == nullptr) return;
            sdl_.SetWindowIcon(window_, icon);
            sdl_.FreeSurface(icon);
            return;
        }
    }
}

WindowDisplay::~WindowDisplay() { Close(); }

// The size and place for next time, unless it is full screen now (its
// windowed size is not to be had then).
void WindowDisplay::RememberPlace() {
    if (statePath_.empty() || (sdl_.GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) return;
    WindowPlace place;
    sdl_.GetWindowPosition(window_, &place.x, &place.y);
    sdl_.GetWindowSize(window_, &place.width, &place.height);
    // Where its frame is: a window is made with its frame at the place given.
    int top = 0, left = 0;
    if (sdl_.GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) == 0) {
        place.x -= left;
        place.y -= top;
    }
    if (place.width < 1 || place.height < 1) return;
    if (!WriteWindowState(statePath_, place)) {
        std::fprintf(stderr, "zelmot: cannot keep the window's size in \"%s\": %s\n", statePath_.c_str(),
                     std::strerror(errno));
    }
}

void WindowDisplay::Close() {
    if (watchedWindow == this) watchedWindow = nullptr;
    if (lost_) {
        // What SDL holds went with the desktop.
        upscaled_ = source_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        return;
    }
    const bool opened = window_ != nullptr;
    QuietStandardError quiet;
    if (opened) RememberPlace();
    if (upscaled_) sdl_.DestroyTexture(upscaled_);
    if (source_) sdl_.DestroyTexture(source_);
    if (renderer_) sdl_.DestroyRenderer(renderer_);
    if (window_) sdl_.DestroyWindow(window_);
    upscaled_ = source_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (!opened) return;
    sdl_.QuitSubSystem(SDL_INIT_VIDEO);
    // The last part of SDL in use: let it go entirely (its D-Bus connection too).
    if (sdl_.WasInit(SDL_INIT_EVERYTHING) == 0) sdl_.Quit();
}

void WindowDisplay::Refresh() {
    if (window_ == nullptr || lost_) return;
    HandleEvents();
    CheckDesktop();
    if (pauseWanted_) RunPaused();
    ShowTitle();  // a Ctrl-Break may have come by signal
    if (recording_) recording_->Refresh();
    const bool newPicture = UpdatePicture();
    if (stale_) Present();
    CheckDesktop();
    // A step from a pause: paused again once its picture is shown.
    if (stepping_ && newPicture) {
        stepping_ = false;
        RunPaused();
    }
}

void WindowDisplay::Finish(bool normalEnd) {
    if (window_ != nullptr) {
        if (recording_) StopRecording();
        if (normalEnd && holds_ && !lost_) HoldLastScreen();
    }
    Close();
}

void WindowDisplay::Resize(int width, int height) {
    if (window_ == nullptr) return;
    sdl_.SetWindowSize(window_, width, height);
    // Marked here without waiting for SDL's own size event, so the next Refresh draws at the new
    // size.
    stale_ = bordersStale_ = true;
}

std::unique_ptr<Display> OpenWindow(const Settings& settings, const Screen& screen, HostInput& input,
                                    std::string& why) {
    return WindowDisplay::Open(settings, screen, input, why);
}

}  // namespace vpc
