// Which displays a run gets, from its settings and what this build and the
// host offer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host/display/displays.h"
#if ZELMOT_HAVE_SDL2
#include "platform/host/display/desktop.h"
#endif
#include "platform/host/machine/signals.h"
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

std::unique_ptr<Display> TryWindow(const Settings& settings, const Screen& screen, HostInput& input,
                                   std::string& why) {
#if ZELMOT_HAVE_SDL2
    // A desktop that stalls (inside SDL's connect, where nothing times
    // out) never keeps a signal from ending the run.
    GuardStartUp(true);
    auto window = OpenWindow(settings, screen, input, why);
    GuardStartUp(false);
    return window;
#else
    (void)settings;
    (void)screen;
    (void)input;
    return NoWindow(why);
#endif
}

std::unique_ptr<Display> TerminalOrNone(const Settings& settings, const Screen& screen, HostInput& input,
                                        Video& chosen) {
    std::string why;
    if (TerminalAttached()) {
        if (auto terminal = OpenTerminal(settings, screen, input, why)) {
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

std::unique_ptr<Display> OpenScreen(const Settings& settings, const Screen& screen, HostInput& input, Video& chosen,
                                    std::string& error) {
    chosen = Video::None;
    std::string why;
    if (!settings.video) {
#if ZELMOT_HAVE_SDL2
        // A desktop is named: a window is expected, so its absence is told.
        if (DesktopNamed()) {
            if (auto window = TryWindow(settings, screen, input, why)) {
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
        return TerminalOrNone(settings, screen, input, chosen);
    }
    switch (*settings.video) {
        case Video::None:
            return nullptr;
        case Video::Window: {
            if (auto window = TryWindow(settings, screen, input, why)) {
                chosen = Video::Window;
                return window;
            }
            // Asked for by name, it is not replaced by something else.
            error = "ZELMOT_VIDEO=window: no window (" + why + ")";
            return nullptr;
        }
        case Video::Terminal: {
            if (auto terminal = OpenTerminal(settings, screen, input, why)) {
                chosen = Video::Terminal;
                return terminal;
            }
            error = "ZELMOT_VIDEO=terminal: " + why;
            return nullptr;
        }
    }
    return nullptr;
}

std::unique_ptr<Display> OpenRecorder(const Settings& settings, const Screen& screen, std::string& error) {
    if (settings.recordPath.empty()) return nullptr;
#if ZELMOT_HAVE_GIF
    return OpenGifRecorder(settings.recordPath, screen, error);
#else
    (void)screen;
    error = "ZELMOT_RECORD: this build cannot record (it was built without giflib)";
    return nullptr;
#endif
}

bool WriteSnapshotPicture(const Screen& screen, const std::string& basePath) {
#if ZELMOT_HAVE_PNG
    static ScreenImage image;  // one thread takes snapshots; too big for the stack
    RenderScreen(screen, screen.CursorVisible(), image);
    return WritePng(basePath + ".png", image);
#else
    (void)screen;
    (void)basePath;
    return true;
#endif
}

Displays HostDisplays() {
    Displays displays;
    displays.openScreen = OpenScreen;
    displays.openRecorder = OpenRecorder;
    displays.writeSnapshotPicture = WriteSnapshotPicture;
    displays.leaveTextScreen = [](const Screen& screen) { LeaveTextScreen(STDERR_FILENO, screen); };
    return displays;
}

}  // namespace vpc
