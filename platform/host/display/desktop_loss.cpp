#include "platform/host/display/desktop_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

#include "platform/host/display/sdl_library.h"

#if defined(SDL_VIDEO_DRIVER_X11) && __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define ZELMOT_HAVE_XLIB_HEADERS 1
#endif

namespace vpc {

namespace {

std::atomic<unsigned long> watchedWindow{0};
std::atomic<bool> windowGone{false};
void (*onConnectionLost)() = nullptr;

#if ZELMOT_HAVE_XLIB_HEADERS
// The connection is gone: Xlib would print "X connection to ... broken" and
// exit(1) after this returns, so it never returns.
int ConnectionBroken(Display*) {
    if (onConnectionLost != nullptr) onConnectionLost();
    _exit(255);
}

// A failed request is never a reason to end the process; one that names
// the window after it was destroyed says that it was.
int RequestFailed(Display*, XErrorEvent* error) {
    const unsigned long window = watchedWindow.load();
    if (window != 0 && error->resourceid == window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        windowGone = true;
    }
    return 0;
}
#endif

}  // namespace

bool WatchX11(void (*connectionLost)()) {
#if ZELMOT_HAVE_XLIB_HEADERS
    // The library SDL loads for its X11 driver: loaded first, so that its
    // handlers are this program's before SDL says a word to the server.
    static void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr) return false;
    using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
    using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
    auto setError = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
    auto setIOError = reinterpret_cast<SetIOErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
    if (setError == nullptr || setIOError == nullptr) return false;
    onConnectionLost = connectionLost;
    setError(RequestFailed);
    setIOError(ConnectionBroken);
    return true;
#else
    (void)connectionLost;
    return false;
#endif
}

void* WatchWindow(const SdlLibrary& sdl, SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    windowGone = false;
    if (sdl.GetWindowWMInfo(window, &info) != SDL_TRUE) return nullptr;
#if ZELMOT_HAVE_XLIB_HEADERS
    if (info.subsystem == SDL_SYSWM_X11) {
        watchedWindow = info.info.x11.window;
        // Its destruction comes as an event when nothing else is asked of it.
        sdl.EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (info.subsystem == SDL_SYSWM_WAYLAND) return info.info.wl.display;
#endif
    return nullptr;
}

void NoteDesktopEvent(const SDL_Event& event) {
#if ZELMOT_HAVE_XLIB_HEADERS
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr || event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window != 0 && x.xdestroywindow.window == watchedWindow.load()) {
        windowGone = true;
    }
#else
    (void)event;
#endif
}

bool X11WindowGone() { return windowGone.load(); }

bool WaylandConnectionFailed(void* display) {
    if (display == nullptr) return false;
    static void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (wayland == nullptr) return false;
    using GetError = int (*)(void*);
    static auto getError = reinterpret_cast<GetError>(dlsym(wayland, "wl_display_get_error"));
    return getError != nullptr && getError(display) != 0;
}

}  // namespace vpc
