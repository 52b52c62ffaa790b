// The browser's screen: the machine's picture drawn into the page's canvas,
// and the page's keyboard delivered to the machine.  The intro never returns
// to the browser, so each refresh hands the thread back to the page for a
// moment (the module is built with Asyncify).
#include <emscripten.h>

#include <cstdint>

#include "platform/host/display/display.h"
#include "platform/host/machine/machine.h"
#include "platform/host/display/render.h"

namespace vpc {

namespace {

// The page draws the pixels and keeps the last picture after the end.
EM_JS(void, PagePresent, (const std::uint8_t* rgba, int width, int height), {
    Module.zelmotPresent(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(void, PageEnded, (int mode, double frame), { Module.zelmotEnded(mode, frame); });

ScreenImage image;  // 1 MB: kept out of the small wasm stack

class CanvasDisplay : public Display {
public:
    void Refresh(Machine& machine) override {
        Draw(machine, machine.Refreshes() / 16 % 2 == 0);  // the VGA cursor blinks every 16 frames
        // Let the page paint and take input; the machine's clock paces the run.
        emscripten_sleep(0);
    }

    void Finish(Machine& machine, bool) override {
        // The last screen stays on the canvas (the credits after a normal end).
        Draw(machine, true);
        PageEnded(machine.vga.Mode(), static_cast<double>(machine.Polls()));
    }

private:
    static void Draw(const Machine& machine, bool cursorVisible) {
        RenderScreen(machine, cursorVisible, image);
        // 0xAARRGGBB words to the canvas's R, G, B, A bytes.
        auto* bytes = reinterpret_cast<std::uint8_t*>(image.pixels);
        const int count = image.width * image.height;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t p = image.pixels[i];
            bytes[i * 4] = static_cast<std::uint8_t>(p >> 16);
            bytes[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
            bytes[i * 4 + 2] = static_cast<std::uint8_t>(p);
            bytes[i * 4 + 3] = 0xFF;
        }
        PagePresent(bytes, image.width, image.height);
    }
};

}  // namespace

std::unique_ptr<Display> OpenScreen(const Settings& settings, Video& chosen, std::string& error) {
    if (settings.video == Video::Terminal) {
        error = "video=terminal: the page has only its canvas (window or none)";
        return nullptr;
    }
    if (settings.video == Video::None) {
        chosen = Video::None;
        return nullptr;
    }
    chosen = Video::Window;
    return std::make_unique<CanvasDisplay>();
}

std::unique_ptr<Display> OpenRecorder(const Settings& settings, std::string& error) {
    if (!settings.recordPath.empty()) error = "record: the page cannot record";
    return nullptr;
}

bool WriteSnapshotExtras(const Machine&, const std::string&) { return true; }

}  // namespace vpc

// For the page's script: live state and the keyboard.
extern "C" {

EMSCRIPTEN_KEEPALIVE int zelmot_mode() {
    return vpc::Machine::Booted() ? vpc::Machine::Get().vga.Mode() : -1;
}

EMSCRIPTEN_KEEPALIVE double zelmot_frame() {
    return vpc::Machine::Booted() ? static_cast<double>(vpc::Machine::Get().Polls()) : 0;
}

EMSCRIPTEN_KEEPALIVE void zelmot_key(int scanCode) {
    if (vpc::Machine::Booted()) vpc::Machine::Get().KeyFromHost(static_cast<std::uint8_t>(scanCode));
}

EMSCRIPTEN_KEEPALIVE void zelmot_break() {
    if (vpc::Machine::Booted()) vpc::Machine::Get().CtrlBreak();
}

// Graphics memory (64000 bytes) and the colour table (768 bytes, 6-bit).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zelmot_graphics() { return vpc::GraphicsArea; }

EMSCRIPTEN_KEEPALIVE const std::uint8_t* zelmot_dac() {
    static std::uint8_t dac[768];
    if (vpc::Machine::Booted()) {
        for (int i = 0; i < 256; ++i) {
            const vpc::Rgb6 c = vpc::Machine::Get().vga.Entry(static_cast<std::uint8_t>(i));
            dac[i * 3] = c.red;
            dac[i * 3 + 1] = c.green;
            dac[i * 3 + 2] = c.blue;
        }
    }
    return dac;
}

}  // extern "C"
