// A short show on the virtual PC for the display tests: the loading text,
// a moving picture in mode 13h until Esc, then the credits.  Run as a
// separate process so that a display can be watched from outside (a
// pseudo-terminal, a recording, signals).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "credits/credits.h"
#include "platform/host/display/display.h"
#include "platform/host/machine/machine.h"
#include "platform/host/machine/signals.h"
#include "platform/platform.h"
#if ZELMOT_HAVE_SDL2
#include "platform/host/display/desktop.h"
#include "platform/host/display/sdl_library.h"
#include "platform/host/display/window.h"
#endif

namespace {

// PROBE_FAIL=throw or abort: the run fails that way in frame 20, as a bug would.
void FailIfAsked(int frame) {
    const char* how = std::getenv("PROBE_FAIL");
    if (how == nullptr || frame != 20) return;
    if (std::strcmp(how, "throw") == 0) throw std::runtime_error("probe: failing as asked");
    if (std::strcmp(how, "abort") == 0) std::abort();
}

void Show() {
    SetTextMode(259);
    MoveCursor(30, 25);
    SetTextColor(3);
    WriteText("Creating connection");
    WaitMilliseconds(100);
    SetVideoMode(0x13);
    for (int i = 0; i < 256; ++i) {
        WriteDacEntry(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 4), static_cast<std::uint8_t>(i / 8),
                      static_cast<std::uint8_t>(63 - i / 4));
    }
    // Bands that move down a line a frame, for about ten seconds at most.
    for (int frame = 0; frame < 2000; ++frame) {
        for (int y = 0; y < 200; ++y) {
            FillBlock(GraphicsMemory, static_cast<std::uint16_t>(y * 320), 320,
                      static_cast<std::uint8_t>((y - frame) & 0xFF));
        }
        FailIfAsked(frame);
        if (ReadScanCode() == 0x01) {
            SetVideoMode(0x03);
            SetTextMode(3);
            ShowCredits();
            Terminate(0);
        }
        WaitMilliseconds(5);
    }
    Terminate(3);  // no Esc came
}

#if ZELMOT_HAVE_SDL2
// ZELMOT_VIDEO=window on SDL's offscreen driver, for tests of what a window
// run leaves; anything else as the program chooses it.
std::unique_ptr<vpc::Display> OpenOffscreen(const vpc::Settings& settings, const vpc::Screen& screen,
                                            vpc::HostInput& input, vpc::Video& chosen, std::string& error) {
    if (settings.video != vpc::Video::Window) return vpc::OpenScreen(settings, screen, input, chosen, error);
    std::string why;
    auto window = vpc::WindowDisplay::Open(settings, screen, input, why, {.offscreen = true});
    if (window == nullptr) {
        error = "ZELMOT_VIDEO=window: no window (" + why + ")";
        return nullptr;
    }
    chosen = vpc::Video::Window;
    return window;
}
#endif

}  // namespace

int main() {
    vpc::Settings settings;
    if (auto error = vpc::ParseSettings([](const char* name) { return std::getenv(name); }, settings)) {
        std::fprintf(stderr, "probe: %s\n", error->message.c_str());
        return 64;
    }
    // Where the window keeps its size and place (the program's is beside
    // the user's config file).
    if (const char* state = std::getenv("PROBE_WINDOW_STATE")) settings.windowStatePath = state;
    vpc::InstallSignalHandlers();
    vpc::Displays displays = vpc::HostDisplays();
#if ZELMOT_HAVE_SDL2
    // A machine without libSDL2, for the tests of falling back.
    if (const char* library = std::getenv("PROBE_SDL2_LIBRARY")) vpc::SetSdlLibraryName(library);
    // The machine's window on SDL's offscreen driver, for tests of what a window run leaves.
    if (const char* where = std::getenv("PROBE_WINDOW"); where && std::string(where) == "offscreen") {
        displays.openScreen = OpenOffscreen;
    }
#endif
    // How long a desktop has to answer, for the tests of one that does not.
    if (const char* wait = std::getenv("PROBE_DESKTOP_WAIT_MS")) settings.desktopWaitMs = std::atoi(wait);
    if (const std::string error = vpc::Machine::Boot(settings, displays); !error.empty()) {
        std::fprintf(stderr, "probe: %s\n", error.c_str());
        return 64;
    }
    Show();
}
