// Which displays a run gets, from its settings and what this build and the
// host offer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host/display/desktop.h"
#include "platform/host/display/displays.h"
#include "platform/host/display/picture_file.h"
#include "platform/host/display/render.h"
#include "platform/host/machine/messages.h"
#include "platform/host/machine/signals.h"

namespace vpc {

namespace {

std::unique_ptr<Display> TryWindow(const Settings& settings, const Screen& screen, HostInput& input, std::string& why) {
    // A desktop that stalls (inside SDL's connect, where nothing times
    // out) never keeps a signal from ending the run.
    GuardStartUp(true);
    auto window = OpenWindow(settings, screen, input, why);
    GuardStartUp(false);
    return window;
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
        // A desktop is named: a window is expected, so its absence is told.
        if (DesktopNamed()) {
            if (auto window = TryWindow(settings, screen, input, why)) {
                chosen = Video::Window;
                return window;
            }
            SayNoWindow(why);
        }
        if (std::string cannot; TerminalAttached() && !TerminalCanShow(cannot)) {
            Say("the terminal cannot show the intro (" + cannot + "); running without a display");
            return nullptr;
        }
        return TerminalOrNone(settings, screen, input, chosen);
    }
    switch (*settings.video) {
        case Video::None: return nullptr;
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
    return OpenGifRecorder(settings.recordPath, screen, error);
}

bool WriteSnapshotPicture(const Screen& screen, const std::string& basePath) {
    // Without libpng a snapshot is its raw dumps alone.
    if (!PngBuilt) return true;
    static ScreenImage image;  // one thread takes snapshots; too big for the stack
    RenderScreen(screen, screen.CursorVisible(), image);
    return WritePng(basePath + ".png", image);
}

Displays HostDisplays() {
    Displays displays;
    displays.openScreen = OpenScreen;
    displays.openRecorder = OpenRecorder;
    displays.writeSnapshotPicture = WriteSnapshotPicture;
    displays.leaveTextScreen = [](const Settings& settings, const Screen& screen) {
        LeaveTextScreen(STDERR_FILENO, settings, screen);
    };
    return displays;
}

}  // namespace vpc
