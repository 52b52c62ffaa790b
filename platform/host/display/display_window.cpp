#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/display/desktop.h"
#include "platform/host/display/desktop_loss.h"
#include "platform/host/display/displays.h"
#include "platform/host/display/sdl_library.h"
#include "platform/host/display/window.h"
#include "platform/host/machine/signals.h"
#include "platform/host/machine/messages.h"
#include "platform/host/display/picture_file.h"

namespace vpc {

const bool WindowBuilt = true;

namespace {

// PC set-1 make codes; extended keys are E0h and then their code.
struct ScanCode {
    std::uint8_t code;
    bool extended;
};

ScanCode ToScanCode(SDL_Scancode key) {
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        static constexpr std::uint8_t Letters[26] = {
            0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
            0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return {Letters[key - SDL_SCANCODE_A], false};
    }
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) {
        return {static_cast<std::uint8_t>(0x02 + (key - SDL_SCANCODE_1)), false};
    }
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {
        return {static_cast<std::uint8_t>(0x3B + (key - SDL_SCANCODE_F1)), false};
    }
    switch (key) {
        case SDL_SCANCODE_ESCAPE: return {0x01, false};
        case SDL_SCANCODE_MINUS: return {0x0C, false};
        case SDL_SCANCODE_EQUALS: return {0x0D, false};
        case SDL_SCANCODE_BACKSPACE: return {0x0E, false};
        case SDL_SCANCODE_TAB: return {0x0F, false};
        case SDL_SCANCODE_LEFTBRACKET: return {0x1A, false};
        case SDL_SCANCODE_RIGHTBRACKET: return {0x1B, false};
        case SDL_SCANCODE_RETURN: return {0x1C, false};
        case SDL_SCANCODE_LCTRL: return {0x1D, false};
        case SDL_SCANCODE_SEMICOLON: return {0x27, false};
        case SDL_SCANCODE_APOSTROPHE: return {0x28, false};
        case SDL_SCANCODE_GRAVE: return {0x29, false};
        case SDL_SCANCODE_LSHIFT: return {0x2A, false};
        case SDL_SCANCODE_BACKSLASH: return {0x2B, false};
        case SDL_SCANCODE_COMMA: return {0x33, false};
        case SDL_SCANCODE_PERIOD: return {0x34, false};
        case SDL_SCANCODE_SLASH: return {0x35, false};
        case SDL_SCANCODE_RSHIFT: return {0x36, false};
        case SDL_SCANCODE_KP_MULTIPLY: return {0x37, false};
        case SDL_SCANCODE_LALT: return {0x38, false};
        case SDL_SCANCODE_SPACE: return {0x39, false};
        case SDL_SCANCODE_CAPSLOCK: return {0x3A, false};
        case SDL_SCANCODE_NUMLOCKCLEAR: return {0x45, false};
        case SDL_SCANCODE_SCROLLLOCK: return {0x46, false};
        case SDL_SCANCODE_KP_7: return {0x47, false};
        case SDL_SCANCODE_KP_8: return {0x48, false};
        case SDL_SCANCODE_KP_9: return {0x49, false};
        case SDL_SCANCODE_KP_MINUS: return {0x4A, false};
        case SDL_SCANCODE_KP_4: return {0x4B, false};
        case SDL_SCANCODE_KP_5: return {0x4C, false};
        case SDL_SCANCODE_KP_6: return {0x4D, false};
        case SDL_SCANCODE_KP_PLUS: return {0x4E, false};
        case SDL_SCANCODE_KP_1: return {0x4F, false};
        case SDL_SCANCODE_KP_2: return {0x50, false};
        case SDL_SCANCODE_KP_3: return {0x51, false};
        case SDL_SCANCODE_KP_0: return {0x52, false};
        case SDL_SCANCODE_KP_PERIOD: return {0x53, false};
        case SDL_SCANCODE_F11: return {0x57, false};
        case SDL_SCANCODE_F12: return {0x58, false};
        case SDL_SCANCODE_KP_ENTER: return {0x1C, true};
        case SDL_SCANCODE_RCTRL: return {0x1D, true};
        case SDL_SCANCODE_KP_DIVIDE: return {0x35, true};
        case SDL_SCANCODE_RALT: return {0x38, true};
        case SDL_SCANCODE_HOME: return {0x47, true};
        case SDL_SCANCODE_UP: return {0x48, true};
        case SDL_SCANCODE_PAGEUP: return {0x49, true};
        case SDL_SCANCODE_LEFT: return {0x4B, true};
        case SDL_SCANCODE_RIGHT: return {0x4D, true};
        case SDL_SCANCODE_END: return {0x4F, true};
        case SDL_SCANCODE_DOWN: return {0x50, true};
        case SDL_SCANCODE_PAGEDOWN: return {0x51, true};
        case SDL_SCANCODE_INSERT: return {0x52, true};
        case SDL_SCANCODE_DELETE: return {0x53, true};
        case SDL_SCANCODE_LGUI: return {0x5B, true};
        case SDL_SCANCODE_RGUI: return {0x5C, true};
        case SDL_SCANCODE_APPLICATION: return {0x5D, true};
        default: return {0, false};
    }
}

// OpenGL drawn by the CPU (a desktop without a GPU, a virtual X server)
// costs far more than SDL's own software renderer.
bool SoftwareGl(const SdlLibrary& sdl, SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (sdl.GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(sdl.GL_GetProcAddress("glGetString"));
    constexpr unsigned GlRenderer = 0x1F01;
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
        std::fflush(stderr);
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

void IgnoreLog(void*, int, SDL_LogPriority, const char*) {}

bool IsModifier(SDL_Scancode key) {
    switch (key) {
        case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI:
        case SDL_SCANCODE_MODE: case SDL_SCANCODE_CAPSLOCK: case SDL_SCANCODE_NUMLOCKCLEAR:
        case SDL_SCANCODE_SCROLLLOCK:
            return true;
        default:
            return false;
    }
}

// The hotkeys' keys whose release is kept from the machine too.
int SwallowSlot(SDL_Scancode key) {
    switch (key) {
        case SDL_SCANCODE_F5: return 0;
        case SDL_SCANCODE_F9: return 1;
        case SDL_SCANCODE_F12: return 2;
        default: return -1;
    }
}

// The capture folder is made when first needed, with the folders above it
// (the pictures folder itself may not be there yet).
bool EnsureFolder(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (mkdir(path.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    if (mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file made under a temporary name in the capture folder, with the mode
// every other output gets.
std::string TemporaryCapture(const std::string& folder, const char* extension) {
    std::string name = folder + "/.zelmot-XXXXXX" + extension;
    const int fd = mkstemps(name.data(), static_cast<int>(std::strlen(extension)));
    if (fd < 0) return {};
    const mode_t mask = umask(0);
    umask(mask);
    const bool ok = fchmod(fd, 0666 & ~mask) == 0;
    const int error = errno;
    close(fd);
    if (!ok) {
        unlink(name.c_str());
        errno = error;
        return {};
    }
    return name;
}

// Gives the finished file temp its name, zelmot-NNNN.EXT, the first number
// not taken; never over another file, even one made at the same moment.
bool PlaceCapture(const std::string& folder, const std::string& temp, const char* extension, int& next,
                  std::string& placed) {
    for (; next <= 9999; ++next) {
        char name[32];
        std::snprintf(name, sizeof name, "/zelmot-%04d%s", next, extension);
        placed = folder + name;
        if (link(temp.c_str(), placed.c_str()) == 0) {
            unlink(temp.c_str());
            ++next;
            return true;
        }
        if (errno == EEXIST) continue;
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) break;
        // No hard links here: claim the name first, then rename onto the claim.
        const int claim = open(placed.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (claim < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        close(claim);
        if (rename(temp.c_str(), placed.c_str()) == 0) {
            ++next;
            return true;
        }
        unlink(placed.c_str());
        break;
    }
    const int error = errno;
    unlink(temp.c_str());
    errno = next > 9999 ? EEXIST : error;
    return false;
}

}  // namespace

WindowDisplay::Rect WindowDisplay::Placement(int outputW, int outputH, int sourceW, int sourceH, bool square) {
    // A CRT shows every mode on a 4:3 screen.
    const int aspectW = square ? sourceW : 4, aspectH = square ? sourceH : 3;
    Rect r{};
    r.w = outputW;
    r.h = static_cast<int>(static_cast<long>(outputW) * aspectH / aspectW);
    if (r.h > outputH) {
        r.h = outputH;
        r.w = static_cast<int>(static_cast<long>(outputH) * aspectW / aspectH);
    }
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    r.x = (outputW - r.w) / 2;
    r.y = (outputH - r.h) / 2;
    return r;
}

WindowDisplay::WindowDisplay(const SdlLibrary& sdl, const Settings& settings, const Screen& screen,
                             HostInput& input, Where where)
    : sdl_(sdl),
      screen_(screen),
      input_(input),
      square_(settings.aspect == Aspect::Square),
      where_(where),
      // ZELMOT_HOLD=auto: a person at a desktop, not a scripted run.
      holds_(settings.hold == Hold::Key ||
             (settings.hold == Hold::Auto && where == Where::Desktop && settings.keys.empty())),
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
    if (where_ == Where::Desktop) watchedWindow = this;
}

void WindowDisplay::CheckDesktop() {
    if (lost_ || where_ != Where::Desktop) return;
    if (X11WindowGone()) Lost("its window was destroyed by another program");
}

std::unique_ptr<WindowDisplay> WindowDisplay::Open(const Settings& settings, const Screen& screen, HostInput& input,
                                                   std::string& why, Where where) {
    // Asked first: SDL would settle for drawing nowhere, or wait for ever.
    if (where == Where::Desktop && !DesktopAnswers(DesktopWait(), why)) return nullptr;
    const SdlLibrary* sdl = LoadSdl(why);
    if (sdl == nullptr) return nullptr;
    // Xlib's own ends (a message, exit 1) never happen: its handlers are
    // this program's before SDL connects, and again once SDL set its own.
    const bool x11 = where == Where::Desktop && std::getenv("DISPLAY") != nullptr && WatchX11(ConnectionLost);
    QuietStandardError quiet;
    sdl->LogSetOutputFunction(IgnoreLog, nullptr);
    // The machine handles SIGINT and SIGTERM itself.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // The window's pixels in plain memory (X11's shared memory), not in a
    // texture of a GL that the CPU may be drawing.
    sdl->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = sdl->GetError();
        return nullptr;
    }
    if (x11) WatchX11(ConnectionLost);
    const char* driver = sdl->GetCurrentVideoDriver();
    if (where == Where::Desktop && driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        why = std::string("SDL offers only its ") + driver + " driver, which shows nothing";
        sdl->QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    std::unique_ptr<WindowDisplay> display(new WindowDisplay(*sdl, settings, screen, input, where));
    // Three times 320 x 240 (or 320 x 200), less when the desktop is small.
    const int unitW = 320, unitH = display->square_ ? 200 : 240;
    int scale = 3;
    SDL_Rect bounds{};
    if (sdl->GetDisplayUsableBounds(0, &bounds) == 0) {
        while (scale > 1 && (unitW * scale > bounds.w || unitH * scale > bounds.h)) --scale;
    }
    display->window_ = sdl->CreateWindow("Zelmot", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, unitW * scale,
                                         unitH * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (display->window_ == nullptr) {
        why = sdl->GetError();
        sdl->QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Drawn by this program into the window's own pixels where they are
    // plain 32-bit RGB (X11's shared memory, no GL to load); else by SDL's
    // renderer.
    SDL_Surface* surface = where == Where::OffscreenRendererForTests ? nullptr : sdl->GetWindowSurface(display->window_);
    if (surface != nullptr && (surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                               surface->format->format == SDL_PIXELFORMAT_ARGB8888)) {
        display->drawsPixels_ = true;
    } else {
        if (!display->OpenRenderer(why)) {
            display->Close();
            return nullptr;
        }
    }
    sdl->SetWindowMinimumSize(display->window_, 160, 120);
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

WindowDisplay::~WindowDisplay() { Close(); }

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

void WindowDisplay::ShowTitle() {
    std::string title = "Zelmot";
    if (state_ == State::Holding) {
        title += " (any key closes)";
    } else {
        std::string notes;
        const auto note = [&notes](const char* text) { notes += notes.empty() ? text : std::string(", ") + text; };
        if (state_ == State::Paused) note("paused");
        if (input_.speed() == Speed::Max) note("max speed");
        if (recording_) note("recording");
        if (!notes.empty()) title += " (" + notes + ")";
    }
    if (title == title_) return;
    title_ = title;
    if (window_ && !lost_) sdl_.SetWindowTitle(window_, title_.c_str());
}

void WindowDisplay::HandleEvents() {
    // Events after a pause key are the paused machine's.
    SDL_Event event;
    while (!pauseWanted_ && sdl_.PollEvent(&event)) HandleEvent(event);
}

// The window's own keys, which the machine never sees.  True when event
// was one of them.
bool WindowDisplay::HandleHotkey(const SDL_Event& event) {
    const SDL_Keysym& key = event.key.keysym;
    const bool down = event.type == SDL_KEYDOWN;
    const int slot = SwallowSlot(key.scancode);
    if (!down) {
        if (slot >= 0 && swallowRelease_[slot]) {
            swallowRelease_[slot] = false;
            return true;
        }
        return key.scancode == SDL_SCANCODE_PRINTSCREEN ||
               (key.scancode == SDL_SCANCODE_PAUSE && !(key.mod & KMOD_CTRL));
    }
    const bool ctrl = key.mod & KMOD_CTRL, alt = key.mod & KMOD_ALT, shift = key.mod & KMOD_SHIFT;
    enum class Action { None, FullScreen, Screenshot, Record, Pause, Speed, PowerOff } action = Action::None;
    if (alt && (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER)) {
        action = Action::FullScreen;
    } else if (ctrl && (alt || shift) && key.scancode == SDL_SCANCODE_F5) {
        // X servers and Wayland compositors keep Ctrl+Alt+F5 for switching
        // to a text console: Ctrl+Shift+F5 is there too.
        action = Action::Record;
    } else if (key.scancode == SDL_SCANCODE_PRINTSCREEN || (ctrl && key.scancode == SDL_SCANCODE_F5)) {
        action = Action::Screenshot;
    } else if (key.scancode == SDL_SCANCODE_PAUSE && !ctrl) {
        action = Action::Pause;  // Ctrl+Pause is Ctrl-Break
    } else if (ctrl && key.scancode == SDL_SCANCODE_F12) {
        action = Action::Speed;
    } else if (ctrl && key.scancode == SDL_SCANCODE_F9) {
        action = Action::PowerOff;
    }
    if (action == Action::None) return false;
    if (slot >= 0) swallowRelease_[slot] = true;
    if (event.key.repeat) return true;
    switch (action) {
        case Action::FullScreen: {
            const bool full = sdl_.GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            sdl_.SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            stale_ = bordersStale_ = true;
            break;
        }
        case Action::Screenshot: Screenshot(); break;
        case Action::Record:
            if (state_ == State::Holding) break;
            if (recording_) StopRecording();
            else StartRecording();
            break;
        case Action::Pause:
            if (state_ == State::Running) pauseWanted_ = true;
            else if (state_ == State::Paused) state_ = State::Running;
            else return false;  // a key like any other while holding
            break;
        case Action::Speed:
            if (state_ == State::Holding) break;
            input_.SetSpeed(input_.speed() == Speed::Period ? Speed::Max : Speed::Period);
            break;
        case Action::PowerOff:
            if (state_ == State::Holding) {
                state_ = State::Running;  // the run is over already: the hold ends
                break;
            }
            input_.PowerOff();
        case Action::None: break;
    }
    ShowTitle();
    return true;
}

void WindowDisplay::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_SYSWMEVENT:
            NoteDesktopEvent(event);
            break;
        case SDL_QUIT:
            // SDL's word that the compositor went away.
            if (onWayland_ && WaylandConnectionFailed(wayland_)) {
                const char* name = std::getenv("WAYLAND_DISPLAY");
                Lost(std::string("Wayland compositor on WAYLAND_DISPLAY=") + (name ? name : "") + " closed");
            }
            if (state_ == State::Holding) {
                state_ = State::Running;
                break;
            }
            input_.PowerOff();
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    if (state_ == State::Holding) {
                        state_ = State::Running;
                        break;
                    }
                    input_.PowerOff();
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                    stale_ = bordersStale_ = true;
                    break;
                default:
                    break;  // focus and the pointer change nothing shown
            }
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            stale_ = bordersStale_ = upscaledStale_ = true;
            watch_.Invalidate();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (state_ == State::Holding) state_ = State::Running;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (HandleHotkey(event)) break;
            const bool down = event.type == SDL_KEYDOWN;
            const SDL_Keysym& key = event.key.keysym;
            if (state_ == State::Holding) {
                if (down && !event.key.repeat && !IsModifier(key.scancode)) state_ = State::Running;
                break;
            }
            if (state_ == State::Paused) break;  // a stopped machine reads no keys
            if (down && (key.mod & KMOD_CTRL) &&
                (key.scancode == SDL_SCANCODE_C || key.scancode == SDL_SCANCODE_PAUSE ||
                 key.scancode == SDL_SCANCODE_CANCEL)) {
                input_.CtrlBreak();
            }
            const ScanCode code = ToScanCode(key.scancode);
            if (code.code == 0) break;
            if (code.extended) input_.KeyFromHost(0xE0);
            input_.KeyFromHost(down ? code.code : static_cast<std::uint8_t>(code.code | 0x80));
            break;
        }
        default:
            break;
    }
}

void WindowDisplay::UpdatePicture() {
    if (!watch_.Changed(screen_)) return;
    RenderScreen(screen_, screen_.CursorVisible(), image_);
    stale_ = upscaledStale_ = true;
    if (drawsPixels_) return;
    if (source_ == nullptr || sourceW_ != image_.width || sourceH_ != image_.height) {
        if (source_) sdl_.DestroyTexture(source_);
        source_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, image_.width,
                                     image_.height);
        if (source_ == nullptr) return;
        sdl_.SetTextureScaleMode(source_, SDL_ScaleModeNearest);
        sourceW_ = image_.width;
        sourceH_ = image_.height;
    }
    sdl_.UpdateTexture(source_, nullptr, image_.pixels, image_.width * 4);
}

void WindowDisplay::Refresh() {
    if (window_ == nullptr || lost_) return;
    HandleEvents();
    CheckDesktop();
    if (pauseWanted_) RunPaused();
    if (recording_) recording_->Refresh();
    UpdatePicture();
    if (stale_) Present();
    CheckDesktop();
}

void WindowDisplay::PaintBorders(int outputW, int outputH, const Rect& place) {
    const SDL_Rect borders[4] = {
        {0, 0, outputW, place.y},
        {0, place.y + place.h, outputW, outputH - place.y - place.h},
        {0, place.y, place.x, place.h},
        {place.x + place.w, place.y, outputW - place.x - place.w, place.h},
    };
    SDL_Rect shown[4];
    int count = 0;
    for (const SDL_Rect& r : borders) {
        if (r.w > 0 && r.h > 0) shown[count++] = r;
    }
    sdl_.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (count > 0) sdl_.RenderFillRects(renderer_, shown, count);
}

void WindowDisplay::Present() {
    stale_ = false;
    if (drawsPixels_) {
        PresentPixels();
    } else {
        PresentRendered();
    }
    ++presents_;
}

void WindowDisplay::PresentPixels() {
    SDL_Surface* surface = sdl_.GetWindowSurface(window_);  // made again after a resize
    if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return;
    auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
    const int pitch = surface->pitch / 4;
    constexpr std::uint32_t Black = 0xFF000000u;
    if (image_.width == 0) {
        for (int y = 0; y < surface->h; ++y) std::fill_n(pixels + y * pitch, surface->w, Black);
        sdl_.UpdateWindowSurface(window_);
        bordersStale_ = true;
        return;
    }
    const Rect place = Placement(surface->w, surface->h, image_.width, image_.height, square_);
    // The borders only when the layout changed; the window keeps its pixels.
    const bool whole = bordersStale_ || !(place == placed_) || surface->w != placedW_ || surface->h != placedH_;
    if (whole) {
        for (int y = 0; y < surface->h; ++y) {
            std::uint32_t* line = pixels + y * pitch;
            if (y < place.y || y >= place.y + place.h) {
                std::fill_n(line, surface->w, Black);
            } else {
                std::fill_n(line, place.x, Black);
                std::fill_n(line + place.x + place.w, surface->w - place.x - place.w, Black);
            }
        }
        placed_ = place;
        placedW_ = surface->w;
        placedH_ = surface->h;
        bordersStale_ = false;
    }
    if (!scale_.PreparedFor(image_.width, image_.height, place.w, place.h)) {
        scale_.Prepare(image_.width, image_.height, place.w, place.h);
    }
    scale_.Scale(image_.pixels, pixels + place.y * pitch + place.x, pitch);
    const SDL_Rect picture{place.x, place.y, place.w, place.h};
    if (whole) {
        sdl_.UpdateWindowSurface(window_);
    } else {
        sdl_.UpdateWindowSurfaceRects(window_, &picture, 1);
    }
}

void WindowDisplay::PresentRendered() {
    int outputW = 0, outputH = 0;
    sdl_.GetRendererOutputSize(renderer_, &outputW, &outputH);
    if (source_ == nullptr || outputW <= 0 || outputH <= 0) {
        sdl_.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        sdl_.RenderClear(renderer_);
        bordersStale_ = true;
    } else {
        const Rect place = Placement(outputW, outputH, sourceW_, sourceH_, square_);
        // Only the borders are painted, and on a renderer that keeps its
        // pixels only when the layout changed.
        if (bordersStale_ || !keepsPixels_ || !(place == placed_) || outputW != placedW_ || outputH != placedH_) {
            PaintBorders(outputW, outputH, place);
            placed_ = place;
            placedW_ = outputW;
            placedH_ = outputH;
            bordersStale_ = false;
        }
        const SDL_Rect target{place.x, place.y, place.w, place.h};
        // Sharp pixels: nearest neighbour up to the largest whole multiple
        // that fits, then a smooth filter only for the fraction left.  At a
        // whole multiple that is one pass straight into the window.
        const int w = sourceW_ * std::max(1, place.w / sourceW_);
        const int h = sourceH_ * std::max(1, place.h / sourceH_);
        bool drawn = false;
        if (w != place.w || h != place.h) {
            if (upscaled_ == nullptr || upscaledW_ != w || upscaledH_ != h) {
                if (upscaled_) sdl_.DestroyTexture(upscaled_);
                upscaled_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
                upscaledW_ = w;
                upscaledH_ = h;
                upscaledStale_ = true;
                if (upscaled_) sdl_.SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
            }
            if (upscaled_ != nullptr && upscaledStale_ && sdl_.SetRenderTarget(renderer_, upscaled_) == 0) {
                sdl_.RenderCopy(renderer_, source_, nullptr, nullptr);
                sdl_.SetRenderTarget(renderer_, nullptr);
                upscaledStale_ = false;
            }
            if (upscaled_ != nullptr && !upscaledStale_) drawn = sdl_.RenderCopy(renderer_, upscaled_, nullptr, &target) == 0;
        }
        if (!drawn) sdl_.RenderCopy(renderer_, source_, nullptr, &target);
    }
    sdl_.RenderPresent(renderer_);
}

void WindowDisplay::RunPaused() {
    pauseWanted_ = false;
    state_ = State::Paused;
    ShowTitle();
    input_.StopClock();
    // Waits on the window's events, never spinning; a signal wakes it for
    // the machine to act on.
    while (state_ == State::Paused && !PendingSignal && !PendingCtrlBreak) {
        SDL_Event event;
        if (sdl_.WaitEventTimeout(&event, 250)) HandleEvent(event);
        CheckDesktop();
        if (stale_) Present();
    }
    state_ = State::Running;
    input_.StartClock();
    ShowTitle();
}

void WindowDisplay::HoldLastScreen() {
    // Keys pressed before the end do not end the hold.
    SDL_Event event;
    while (sdl_.PollEvent(&event)) {
        if (event.type == SDL_WINDOWEVENT) stale_ = bordersStale_ = true;
        // Still heard: the desktop going away.
        if (event.type == SDL_SYSWMEVENT || (event.type == SDL_QUIT && onWayland_)) {
            if (event.type == SDL_SYSWMEVENT || WaylandConnectionFailed(wayland_)) HandleEvent(event);
        }
    }
    CheckDesktop();
    state_ = State::Holding;
    ShowTitle();
    UpdatePicture();
    Present();
    while (state_ == State::Holding && !PendingSignal && !PendingCtrlBreak) {
        if (sdl_.WaitEventTimeout(&event, 250)) HandleEvent(event);
        CheckDesktop();
        if (stale_) Present();
    }
    state_ = State::Running;
}

void WindowDisplay::Finish(bool normalEnd) {
    if (window_ != nullptr) {
        if (recording_) StopRecording();
        if (normalEnd && holds_ && !lost_) HoldLastScreen();
    }
    Close();
}

void WindowDisplay::Screenshot() {
    if (!PngBuilt) {
        std::fprintf(stderr, "zelmot: this build cannot write screenshots (it was built without libpng)\n");
        return;
    }
    if (image_.width == 0) return;
    const std::string temp = EnsureFolder(captureDir_) ? TemporaryCapture(captureDir_, ".png") : std::string();
    std::string placed;
    if (!temp.empty() && WritePng(temp, image_) && PlaceCapture(captureDir_, temp, ".png", nextCapture_, placed)) {
        std::fprintf(stderr, "zelmot: screenshot %s\n", placed.c_str());
        return;
    }
    const int error = errno;
    if (!temp.empty()) unlink(temp.c_str());
    std::fprintf(stderr, "zelmot: cannot write a screenshot in \"%s\": %s\n", captureDir_.c_str(),
                 std::strerror(error));
}

void WindowDisplay::StartRecording() {
    if (!GifBuilt) {
        std::fprintf(stderr, "zelmot: this build cannot record (it was built without giflib)\n");
        return;
    }
    recordingTemp_ = EnsureFolder(captureDir_) ? TemporaryCapture(captureDir_, ".gif") : std::string();
    if (recordingTemp_.empty()) {
        std::fprintf(stderr, "zelmot: cannot record in \"%s\": %s\n", captureDir_.c_str(), std::strerror(errno));
        return;
    }
    std::string error;
    recording_ = OpenGifRecorder(recordingTemp_, screen_, error);
    if (recording_ == nullptr) {
        unlink(recordingTemp_.c_str());
        std::fprintf(stderr, "zelmot: cannot record: %s\n", error.c_str());
        return;
    }
    // The screen as it is now is the recording's first picture.
    recording_->Refresh();
}

void WindowDisplay::StopRecording() {
    if (!recording_) return;
    recording_->Finish(true);
    recording_.reset();
    std::string placed;
    if (PlaceCapture(captureDir_, recordingTemp_, ".gif", nextCapture_, placed)) {
        std::fprintf(stderr, "zelmot: recording %s\n", placed.c_str());
    } else {
        std::fprintf(stderr, "zelmot: cannot keep the recording in \"%s\": %s\n", captureDir_.c_str(),
                     std::strerror(errno));
    }
    ShowTitle();
}

void WindowDisplay::Resize(int width, int height) {
    if (window_ == nullptr) return;
    sdl_.SetWindowSize(window_, width, height);
    stale_ = bordersStale_ = true;
}

bool WindowDisplay::ReadPixels(int& width, int& height, std::vector<std::uint32_t>& pixels) {
    if (drawsPixels_) {
        SDL_Surface* surface = window_ ? sdl_.GetWindowSurface(window_) : nullptr;
        if (surface == nullptr) return false;
        width = surface->w;
        height = surface->h;
        pixels.resize(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                                      static_cast<std::ptrdiff_t>(y) * surface->pitch);
            for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = line[x] | 0xFF000000u;
        }
        return true;
    }
    if (renderer_ == nullptr || sdl_.GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
    pixels.assign(static_cast<std::size_t>(width) * height, 0);
    if (sdl_.RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) != 0) {
        return false;
    }
    for (std::uint32_t& p : pixels) p |= 0xFF000000u;
    return true;
}

std::unique_ptr<Display> OpenWindow(const Settings& settings, const Screen& screen, HostInput& input,
                                    std::string& why) {
    return WindowDisplay::Open(settings, screen, input, why);
}

}  // namespace vpc
