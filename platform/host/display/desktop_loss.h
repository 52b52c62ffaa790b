// A window's desktop going away under it.  Left to itself, Xlib prints its
// own message and exits with 1 when its connection breaks, and on any
// request that fails; here the connection breaking is the machine's way
// out, and a request failing because the window is gone is only noted, for
// the window to act on once SDL returns.
#pragma once

struct SDL_Window;
union SDL_Event;

namespace vpc {

struct SdlLibrary;

// Before SDL connects to an X server (and again after, over SDL's own):
// Xlib's handlers become this program's.  connectionLost is called from
// inside Xlib when the connection breaks and must not return.  False when
// there is no libX11 to watch.
bool WatchX11(void (*connectionLost)());
// The window, once open: on X11 a request failing on it, or the event that
// says so, means another program destroyed it; on Wayland its connection
// is asked when SDL says to quit.  Returns SDL's wl_display on Wayland.
void* WatchWindow(const SdlLibrary& sdl, SDL_Window* window);
// Every event the window gets: the X11 event of its destruction.
void NoteDesktopEvent(const SDL_Event& event);
bool X11WindowGone();

// Whether a Wayland connection (SDL's wl_display) has failed: the
// compositor went away.
bool WaylandConnectionFailed(void* display);

}  // namespace vpc
