#include <SDL.h>

#include <algorithm>

#include "platform/host/display/displays.h"
#include "platform/host/machine/machine.h"
#include "platform/host/display/window.h"

namespace vpc {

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
bool SoftwareGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || SDL_strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned GlRenderer = 0x1F01;
    const char* name = getString ? reinterpret_cast<const char*>(getString(GlRenderer)) : nullptr;
    if (name == nullptr) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (SDL_strstr(name, soft) != nullptr) return true;
    }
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

std::unique_ptr<WindowDisplay> WindowDisplay::Open(const Settings& settings, std::string& why) {
    // The machine handles SIGINT and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<WindowDisplay> display(new WindowDisplay(settings.aspect == Aspect::Square));
    // Three times 320 x 240 (or 320 x 200), less when the desktop is small.
    const int unitW = 320, unitH = display->square_ ? 200 : 240;
    int scale = 3;
    SDL_Rect bounds{};
    if (SDL_GetDisplayUsableBounds(0, &bounds) == 0) {
        while (scale > 1 && (unitW * scale > bounds.w || unitH * scale > bounds.h)) --scale;
    }
    display->window_ = SDL_CreateWindow("Zelmot", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, unitW * scale,
                                        unitH * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (display->window_ != nullptr) {
        display->renderer_ = SDL_CreateRenderer(display->window_, -1, SDL_RENDERER_TARGETTEXTURE);
    }
    if (display->renderer_ != nullptr && SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr &&
        SoftwareGl(display->renderer_)) {
        SDL_DestroyRenderer(display->renderer_);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        display->renderer_ = SDL_CreateRenderer(display->window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    }
    if (display->renderer_ == nullptr) {
        why = SDL_GetError();
        display->Close();
        return nullptr;
    }
    SDL_SetWindowMinimumSize(display->window_, 160, 120);
    return display;
}

WindowDisplay::~WindowDisplay() { Close(); }

void WindowDisplay::Close() {
    if (upscaled_) SDL_DestroyTexture(upscaled_);
    if (source_) SDL_DestroyTexture(source_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    const bool opened = window_ != nullptr || renderer_ != nullptr;
    upscaled_ = source_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (opened) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowDisplay::HandleEvents(Machine& machine) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                machine.PowerOff();
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) machine.PowerOff();
                stale_ = true;
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                stale_ = true;
                watch_.Invalidate();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const bool down = event.type == SDL_KEYDOWN;
                const SDL_Keysym& key = event.key.keysym;
                if ((key.mod & KMOD_ALT) && (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER)) {
                    if (down && !event.key.repeat) {
                        const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                        stale_ = true;
                    }
                    break;
                }
                if (down && (key.mod & KMOD_CTRL) &&
                    (key.scancode == SDL_SCANCODE_C || key.scancode == SDL_SCANCODE_PAUSE ||
                     key.scancode == SDL_SCANCODE_CANCEL)) {
                    machine.CtrlBreak();
                }
                const ScanCode code = ToScanCode(key.scancode);
                if (code.code == 0) break;
                if (code.extended) machine.KeyFromHost(0xE0);
                machine.KeyFromHost(down ? code.code : static_cast<std::uint8_t>(code.code | 0x80));
                break;
            }
            default:
                break;
        }
    }
}

void WindowDisplay::Refresh(Machine& machine) {
    if (renderer_ == nullptr) return;
    HandleEvents(machine);
    if (watch_.Changed(machine)) {
        RenderScreen(machine, CursorVisible(machine), image_);
        if (source_ == nullptr || sourceW_ != image_.width || sourceH_ != image_.height) {
            if (source_) SDL_DestroyTexture(source_);
            source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        image_.width, image_.height);
            if (source_ == nullptr) return;
            SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
            sourceW_ = image_.width;
            sourceH_ = image_.height;
        }
        SDL_UpdateTexture(source_, nullptr, image_.pixels, image_.width * 4);
        stale_ = true;
    }
    if (stale_) Present();
}

void WindowDisplay::Present() {
    stale_ = false;
    int outputW = 0, outputH = 0;
    SDL_GetRendererOutputSize(renderer_, &outputW, &outputH);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (source_ != nullptr && outputW > 0 && outputH > 0) {
        const Rect place = Placement(outputW, outputH, sourceW_, sourceH_, square_);
        // Sharp pixels: nearest neighbour up to the largest whole multiple
        // that fits, then a smooth filter only for the fraction left.
        const int w = sourceW_ * std::max(1, place.w / sourceW_);
        const int h = sourceH_ * std::max(1, place.h / sourceH_);
        if (upscaled_ == nullptr || upscaledW_ != w || upscaledH_ != h) {
            if (upscaled_) SDL_DestroyTexture(upscaled_);
            upscaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
            upscaledW_ = w;
            upscaledH_ = h;
            if (upscaled_) SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
        }
        const SDL_Rect target{place.x, place.y, place.w, place.h};
        if (upscaled_ != nullptr && SDL_SetRenderTarget(renderer_, upscaled_) == 0) {
            SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            SDL_RenderCopy(renderer_, upscaled_, nullptr, &target);
        } else {
            SDL_RenderCopy(renderer_, source_, nullptr, &target);
        }
    }
    SDL_RenderPresent(renderer_);
}

void WindowDisplay::Finish(Machine&, bool) { Close(); }

void WindowDisplay::Resize(int width, int height) {
    if (window_ == nullptr) return;
    SDL_SetWindowSize(window_, width, height);
    stale_ = true;
}

bool WindowDisplay::ReadPixels(int& width, int& height, std::vector<std::uint32_t>& pixels) {
    if (renderer_ == nullptr || SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
    pixels.assign(static_cast<std::size_t>(width) * height, 0);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) != 0) {
        return false;
    }
    for (std::uint32_t& p : pixels) p |= 0xFF000000u;
    return true;
}

std::unique_ptr<Display> OpenWindow(const Settings& settings, std::string& why) {
    return WindowDisplay::Open(settings, why);
}

}  // namespace vpc
