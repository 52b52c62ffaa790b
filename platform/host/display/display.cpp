// Which displays a run gets, from its settings and what this build and the
// host offer.
#include <cstdio>
#include <cstdlib>

#include "platform/host/display/displays.h"
#if ZELMOT_HAVE_SDL2
#include "platform/host/display/desktop.h"
#endif
#include "platform/host/machine/machine.h"
#include "platform/host/machine/messages.h"
#include "platform/host/display/render.h"
#if ZELMOT_HAVE_PNG
#include "platform/host/display/picture_file.h"
#endif

namespace vpc {

namespace {

#if !ZELMOT_HAVE_SDL2
std::unique_ptr<Display> NoWindow(std::string& why) {
    why = "this build has none: it was built without SDL2";
    return nullptr;
}
#endif

std::unique_ptr<Display> TryWindow(const Settings& settings, std::string& why) {
#if ZELMOT_HAVE_SDL2
    // A desktop that stalls (inside SDL's connect, where nothing times
    // out) never keeps a signal from ending the run.
    GuardStartUp(true);
    auto window = OpenWindow(settings, why);
    GuardStartUp(false);
    return window;
#else
    (void)settings;
    return NoWindow(why);
#endif
}

std::unique_ptr<Display> TerminalOrNone(const Settings& settings, Video& chosen) {
    std::string why;
    if (TerminalAttached()) {
        if (auto terminal = OpenTerminal(settings, why)) {
            chosen = Video::Terminal;
            return terminal;
        }
    }
    chosen = Video::None;
    return nullptr;
}

// Said before the terminal display takes the terminal over.
void SayNoWindow(const std::string& why) {
    Say("no window (" + why + "); " + (TerminalAttached() ? "using the terminal" : "running without a display"));
}

}  // namespace

std::unique_ptr<Display> OpenScreen(const Settings& settings, Video& chosen, std::string& error) {
    chosen = Video::None;
    std::string why;
    if (!settings.video) {
#if ZELMOT_HAVE_SDL2
        // A desktop is named: a window is expected, so its absence is told.
        if (DesktopNamed()) {
            if (auto window = TryWindow(settings, why)) {
                chosen = Video::Window;
                return window;
            }
            SayNoWindow(why);
        }
#endif
        if (std::string cannot; TerminalAttached() && !TerminalCanShow(cannot)) {
            Say("the terminal cannot show the intro (" + cannot + "); running without a display");
            return nullptr;
        }
        return TerminalOrNone(settings, chosen);
    }
    switch (*settings.video) {
        case Video::None:
            return nullptr;
        case Video::Window: {
            if (auto window = TryWindow(settings, why)) {
                chosen = Video::Window;
                return window;
            }
            // Asked for by name, it is not replaced by something else.
            error = "ZELMOT_VIDEO=window: no window (" + why + ")";
            return nullptr;
        }
        case Video::Terminal: {
            if (auto terminal = OpenTerminal(settings, why)) {
                chosen = Video::Terminal;
                return terminal;
            }
            error = "ZELMOT_VIDEO=terminal: " + why;
            return nullptr;
        }
    }
    return nullptr;
}

std::unique_ptr<Display> OpenRecorder(const Settings& settings, std::string& error) {
    if (settings.recordPath.empty()) return nullptr;
#if ZELMOT_HAVE_GIF
    return OpenGifRecorder(settings.recordPath, error);
#else
    error = "ZELMOT_RECORD: this build cannot record (it was built without giflib)";
    return nullptr;
#endif
}

bool WriteSnapshotExtras(const Machine& machine, const std::string& basePath) {
#if ZELMOT_HAVE_PNG
    static ScreenImage image;  // one thread takes snapshots; too big for the stack
    RenderScreen(machine, CursorVisible(machine), image);
    return WritePng(basePath + ".png", image);
#else
    (void)machine;
    (void)basePath;
    return true;
#endif
}

}  // namespace vpc
