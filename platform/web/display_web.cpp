// The browser's screen: the machine's picture drawn into the page's canvas,
// and the page's keyboard delivered to the machine.  The intro never returns
// to the browser, so each refresh hands the thread back to the page for a
// moment (the module is built with Asyncify).
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "platform/host/display/cp437.h"
#include "platform/host/display/display.h"
#include "platform/host/display/render.h"
#include "platform/host/machine/machine.h"

namespace vpc {

namespace {

// The page draws the pixels and keeps the last picture after the end.
EM_JS(void, PagePresent, (const std::uint8_t* rgba, int width, int height), {
    Module.zelmotPresent(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
// What the screen says, for the canvas's text alternative.
EM_JS(void, PageDescribe, (const char* text), { Module.zelmotDescribe(UTF8ToString(text)); });
EM_JS(void, PageEnded, (int mode, double frame), { Module.zelmotEnded(mode, frame); });

// Kept out of the small wasm stack (1 MB together).
IndexedImage indexed;
std::uint8_t rgba[MaxScreenWidth * MaxScreenHeight * 4];

// A text screen as lines of text (trailing blanks and blank lines left
// out); a graphics screen as the word "picture".
std::string Describe(const Vga& vga) {
    if (!vga.InTextMode()) return "picture";
    std::string out;
    for (int row = 0; row < vga.Rows(); ++row) {
        std::string line;
        std::size_t used = 0;
        for (int column = 0; column < vga.Columns(); ++column) {
            const std::uint8_t c = vga.Text()[(row * vga.Columns() + column) * 2];
            AppendUtf8(line, c == 0 ? U' ' : Cp437ToUnicode(c));
            if (c != 0 && c != ' ') used = line.size();
        }
        if (used == 0) continue;
        if (!out.empty()) out += '\n';
        out.append(line, 0, used);
    }
    return out;
}

class CanvasDisplay : public Display {
public:
    void Refresh(Machine& machine) override {
        const bool cursor = machine.Refreshes() / 16 % 2 == 0;  // the VGA cursor blinks every 16 frames
        // Only a changed picture is drawn: the page's cost is the drawing.
        if (watch_.Changed(machine) || cursor != cursor_) Draw(machine, cursor);
        // Let the page paint and take input; the machine's clock paces the run.
        emscripten_sleep(0);
    }

    void Finish(Machine& machine, bool) override {
        // The last screen stays on the canvas (the credits after a normal end).
        Draw(machine, true);
        PageEnded(machine.vga.Mode(), static_cast<double>(machine.Polls()));
    }

private:
    void Draw(const Machine& machine, bool cursorVisible) {
        cursor_ = cursorVisible;
        RenderIndexed(machine, cursorVisible, indexed);
        // 0xAARRGGBB palette entries to the canvas's R, G, B, A bytes.
        const int count = indexed.width * indexed.height;
        std::uint8_t* out = rgba;
        for (int i = 0; i < count; ++i, out += 4) {
            const std::uint32_t p = indexed.palette[indexed.pixels[i]];
            out[0] = static_cast<std::uint8_t>(p >> 16);
            out[1] = static_cast<std::uint8_t>(p >> 8);
            out[2] = static_cast<std::uint8_t>(p);
            out[3] = 0xFF;
        }
        PagePresent(rgba, indexed.width, indexed.height);
        std::string text = Describe(machine.vga);
        if (text != described_) {
            described_ = std::move(text);
            PageDescribe(described_.c_str());
        }
    }

    ScreenWatch watch_;
    bool cursor_ = true;
    std::string described_;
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

void WriteSnapshotExtras(const Machine&, const std::string&) {}

}  // namespace vpc

// For the page's script: live state and the keyboard.
extern "C" {

EMSCRIPTEN_KEEPALIVE int zelmot_mode() {
    return vpc::Machine::Booted() ? vpc::Machine::Get().vga.Mode() : -1;
}

EMSCRIPTEN_KEEPALIVE double zelmot_frame() {
    return vpc::Machine::Booted() ? static_cast<double>(vpc::Machine::Get().Polls()) : 0;
}

// Display refreshes so far: 70 a second of the machine's clock.
EMSCRIPTEN_KEEPALIVE double zelmot_refreshes() {
    return vpc::Machine::Booted() ? static_cast<double>(vpc::Machine::Get().Refreshes()) : 0;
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
