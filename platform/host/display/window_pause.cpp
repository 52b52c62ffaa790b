// Pause, frame steps, the hold after the end, and the title that tells them
// and the speed.

#include <SDL.h>

#include "platform/host/display/desktop_loss.h"
#include "platform/host/display/sdl_library.h"
#include "platform/host/display/window.h"
#include "platform/host/machine/signals.h"
#include "platform/host/machine/speed_model.h"

namespace vpc {

void WindowDisplay::ShowTitle() {
    std::string title = "Zelmot";
    if (state_ == State::Holding) {
        title += " (any key closes)";
    } else {
        std::string notes;
        const auto note = [&notes](const char* text) { notes += notes.empty() ? text : std::string(", ") + text; };
        if (state_ == State::Paused || stepping_) note("paused");
        if (const int step = input_.speedStep(); step != PeriodStep) {
            note((std::string(SpeedSteps[step].name) + " speed").c_str());
        }
        if (recording_) note("recording");
        if (input_.BreakPending()) note("Ctrl-Break pending");
        if (!notes.empty()) title += " (" + notes + ")";
    }
    if (title == title_) return;
    title_ = title;
    if (window_ && !lost_) sdl_.SetWindowTitle(window_, title_.c_str());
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

}  // namespace vpc
