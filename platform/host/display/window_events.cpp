// What the window hears from SDL: the desktop, closing, and keys for the
// machine.

#include <SDL.h>

#include <cstdlib>

#include "platform/host/display/desktop_loss.h"
#include "platform/host/display/pc_keys.h"
#include "platform/host/display/sdl_library.h"
#include "platform/host/display/window.h"

namespace vpc {

// Drains SDL's queue and turns each event into a change of state_, a redraw flag or a call on
// input_. A key is offered to the hotkeys first; after that state_ decides whether it ends a hold,
// steps a paused machine or reaches the running one as scan codes. Exposure and size events only
// mark what is stale and draw nothing here.
void WindowDisplay::HandleEvents() {
    // Events after a pause key are the paused machine's.
    SDL_Event event;
    while (!pauseWanted_ && sdl_.PollEvent(&event)) HandleEvent(event);
}

void WindowDisplay::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_SYSWMEVENT: NoteDesktopEvent(event); break;
        case SDL_QUIT:
            // SDL's word that the compositor went away.
            if (onWayland_ && WaylandConnectionFailed(wayland_)) {
                // Lost does not return, so a vanished compositor never reaches the ordinary quit
                // below.
                const char* name = std::getenv("WAYLAND_DISPLAY");
                Lost(std::string("Wayland compositor on WAYLAND_DISPLAY=") + (name ? name : "") + " closed");
            }
            // While Holding, quitting only ends the hold by setting state_ back to Running.
            if (state_ != State::Holding) input_.PowerOff();  // does not return
            state_ = State::Running;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    if (state_ != State::Holding) input_.PowerOff();  // does not return
                    state_ = State::Running;
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED: stale_ = bordersStale_ = true; break;
                default: break;  // focus and the pointer change nothing shown
            }
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            // A reset can lose what the textures held, so unlike a resize it marks the scaled copy
            // too, and the watch must not count an unchanged screen as already drawn.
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
                // A key still held down repeats, and counting that would end the hold before the
                // last screen is seen.
                if (down && !event.key.repeat && !IsModifier(key.scancode)) state_ = State::Running;
                break;
            }
            const bool ctrlBreak = down && (key.mod & KMOD_CTRL) &&
                                   (key.scancode == SDL_SCANCODE_C || key.scancode == SDL_SCANCODE_PAUSE ||
                                    key.scancode == SDL_SCANCODE_CANCEL);
            // This comes before the pause check so that a paused machine gets it too; a running
            // one also receives the key's scan code below.
            if (ctrlBreak) input_.CtrlBreak();
            if (state_ == State::Paused) {
                // A stopped machine reads no keys; any other key runs it to its next picture.
                if (ctrlBreak) ShowTitle();
                else if (down && !event.key.repeat && !IsModifier(key.scancode)) {
                    stepping_ = true;
                    state_ = State::Running;
                }
                break;
            }
            const ScanCode code = ToScanCode(key.scancode);
            if (code.code == 0) break;
            // The prefix goes before press and release alike, and a release is the make code with
            // bit 7 set: cursor up sends E0 48, then E0 C8. Repeats are passed on as further make
            // codes, as a PC keyboard sends them.
            if (code.extended) input_.KeyFromHost(0xE0);
            input_.KeyFromHost(down ? code.code : static_cast<std::uint8_t>(code.code | 0x80));
            break;
        }
        default: break;
    }
}

}  // namespace vpc
