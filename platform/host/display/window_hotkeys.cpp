// The window's own keys, which the machine never sees.

#include <SDL.h>

#include <algorithm>

#include "platform/host/display/sdl_library.h"
#include "platform/host/display/window.h"
#include "platform/host/machine/speed_model.h"

namespace vpc {

namespace {

// The hotkeys' keys whose release is kept from the machine too.
int SwallowSlot(SDL_Scancode key) {
    switch (key) {
        case SDL_SCANCODE_F5: return 0;
        case SDL_SCANCODE_F9: return 1;
        case SDL_SCANCODE_F12: return 2;
        case SDL_SCANCODE_F11: return 3;
        default: return -1;
    }
}

}  // namespace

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
    enum class Action { None, FullScreen, Screenshot, Record, Pause, Slower, Faster, PowerOff } action = Action::None;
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
    } else if (ctrl && key.scancode == SDL_SCANCODE_F11) {
        action = Action::Slower;
    } else if (ctrl && key.scancode == SDL_SCANCODE_F12) {
        action = Action::Faster;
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
            if (state_ == State::Running && stepping_) stepping_ = false;  // the step ends it
            else if (state_ == State::Running) pauseWanted_ = true;
            else if (state_ == State::Paused) state_ = State::Running;
            else return false;  // a key like any other while holding
            break;
        case Action::Slower:
        case Action::Faster:
            if (state_ == State::Holding) break;
            input_.SetSpeedStep(std::clamp(input_.speedStep() + (action == Action::Faster ? 1 : -1), 0, MaxStep));
            break;
        case Action::PowerOff:
            if (state_ != State::Holding) input_.PowerOff();  // does not return
            state_ = State::Running;                          // the run is over already: the hold ends
            break;
        case Action::None: break;
    }
    ShowTitle();
    return true;
}

}  // namespace vpc
