// The browser's screen: the machine's picture drawn into the page's canvas,
// and the page's keyboard delivered to the machine.  The intro never returns
// to the browser, so each refresh hands the thread back to the page for a
// moment (the module is built with Asyncify).
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/machine/code_page.h"
#include "platform/host/display/screen_watch.h"
#include "platform/host/display/render.h"
#include "platform/web/display_web.h"

namespace vpc {

namespace {

// The bodies are JavaScript, which clang-format would lay out as C++.
// clang-format off
// The page draws the pixels and keeps the last picture after the end.
EM_JS(void, PagePresent, (const std::uint8_t* rgba, int width, int height), {
    Module.zelmotPresent(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
// What the screen says, for the canvas's text alternative.
EM_JS(void, PageDescribe, (const char* text), { Module.zelmotDescribe(UTF8ToString(text)); });
EM_JS(void, PageEnded, (int mode, double frame), { Module.zelmotEnded(mode, frame); });
// The scaled picture at the canvas's size: rows top to bottom (exclusive) changed.
EM_JS(void, PageShow, (const std::uint8_t* rgba, int width, int height, int top, int bottom), {
    Module.zelmotShow(rgba, width, height, top, bottom);
});
// clang-format on

// Kept out of the small wasm stack (1 MB together).
IndexedImage indexed;
std::uint8_t rgba[MaxScreenWidth * MaxScreenHeight * 4];

// A text screen as lines of text (trailing blanks and blank lines left
// out); a graphics screen as the word "picture".
std::string Describe(const Screen& vga) {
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

// Sharp scaling to the canvas's size in device pixels, as the desktop
// window does it: along each direction a device pixel shows one picture
// pixel, but for the seam one device pixel wide where two meet once the
// whole-number repeats are used up; there it blends the two.  So most
// device rows are copies of a few scaled rows.
class SharpScaler {
public:
    void SetBox(int width, int height) {
        if (width == boxWidth_ && height == boxHeight_) return;
        boxWidth_ = width;
        boxHeight_ = height;
        pictureWidth_ = 0;  // everything again
    }
    bool HasBox() const { return boxWidth_ > 0 && boxHeight_ > 0; }

    // Scales what changed since the last picture and shows it.
    void Show(const IndexedImage& picture) {
        if (!HasBox()) return;
        const int width = picture.width, height = picture.height, W = boxWidth_, H = boxHeight_;
        bool all = false;
        if (width != pictureWidth_ || height != pictureHeight_) {
            pictureWidth_ = width;
            pictureHeight_ = height;
            Axis(width, W, fromX_, weightX_);
            Axis(height, H, fromY_, weightY_);
            rows_.assign(static_cast<std::size_t>(height) * W, 0);
            out_.assign(static_cast<std::size_t>(H) * W, 0);
            all = true;
        }
        std::uint32_t palette[256];
        for (int i = 0; i < 256; ++i) {  // 0xAARRGGBB to the canvas's R, G, B, A bytes
            const std::uint32_t p = picture.palette[i];
            palette[i] = 0xFF000000u | ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
        }
        if (std::memcmp(palette, palette_, sizeof palette) != 0) {
            std::memcpy(palette_, palette, sizeof palette);
            all = true;
        }
        int first = height, last = -1;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* line = picture.pixels + y * width;
            std::uint8_t* before = previous_ + y * width;
            if (!all && std::memcmp(line, before, static_cast<std::size_t>(width)) == 0) continue;
            std::memcpy(before, line, static_cast<std::size_t>(width));
            if (y < first) first = y;
            last = y;
            std::uint32_t* out = rows_.data() + static_cast<std::size_t>(y) * W;
            for (int x = 0; x < W; ++x) {
                const int at = fromX_[x], w = weightX_[x];
                const std::uint8_t a = line[at];
                out[x] = (w == 0 || a == line[at + 1]) ? palette[a] : Blend(palette[a], palette[line[at + 1]], w);
            }
        }
        if (last < 0) return;
        int top = H, bottom = -1;
        for (int y = 0; y < H; ++y) {
            const int from = fromY_[y], w = weightY_[y];
            if (from + (w ? 1 : 0) < first || from > last) continue;
            if (y < top) top = y;
            bottom = y;
            const std::uint32_t* upper = rows_.data() + static_cast<std::size_t>(from) * W;
            std::uint32_t* out = out_.data() + static_cast<std::size_t>(y) * W;
            if (w == 0) {
                std::memcpy(out, upper, static_cast<std::size_t>(W) * 4);
                continue;
            }
            const std::uint32_t* lower = upper + W;
            for (int x = 0; x < W; ++x) out[x] = upper[x] == lower[x] ? upper[x] : Blend(upper[x], lower[x], w);
        }
        PageShow(reinterpret_cast<const std::uint8_t*>(out_.data()), W, H, top, bottom + 1);
    }

private:
    // Per device pixel along one direction of n picture pixels shown on m:
    // the first picture pixel and the weight (0-255) of the next.
    static void Axis(int n, int m, std::vector<int>& from, std::vector<int>& weight) {
        from.assign(static_cast<std::size_t>(m), 0);
        weight.assign(static_cast<std::size_t>(m), 0);
        const int k = m / n > 1 ? m / n : 1;
        const double inner = 0.5 - 0.5 / k;
        for (int i = 0; i < m; ++i) {
            const double u = (i + 0.5) * n / m;
            const double offset = u - static_cast<int>(u) - 0.5;
            const double clamped = offset < -inner ? -inner : offset > inner ? inner : offset;
            const double p = static_cast<int>(u) + (offset - clamped) * k;
            int first = p < 0 ? -1 : static_cast<int>(p);
            int w = static_cast<int>((p - first) * 256 + 0.5);
            if (w >= 256) {
                ++first;
                w = 0;
            }
            if (first < 0) {
                first = 0;
                w = 0;
            }
            if (first >= n - 1) {
                first = n - 1;
                w = 0;
            }
            from[static_cast<std::size_t>(i)] = first;
            weight[static_cast<std::size_t>(i)] = w;
        }
    }
    static std::uint32_t Blend(std::uint32_t a, std::uint32_t b, int w) {
        const std::uint32_t rb = ((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w + 0x800080u) >> 8;
        const std::uint32_t g = ((a & 0xFF00u) * (256 - w) + (b & 0xFF00u) * w + 0x8000u) >> 8;
        return 0xFF000000u | (rb & 0xFF00FFu) | (g & 0xFF00u);
    }

    int boxWidth_ = 0, boxHeight_ = 0, pictureWidth_ = 0, pictureHeight_ = 0;
    std::vector<int> fromX_, weightX_, fromY_, weightY_;
    std::vector<std::uint32_t> rows_, out_;
    std::uint32_t palette_[256] = {};
    std::uint8_t previous_[MaxScreenWidth * MaxScreenHeight] = {};
};

SharpScaler scaler;

// The page hidden (another tab, a minimised window) or frozen by the
// browser: the machine stops where it is, and its clock with it, as at the
// window's Pause, so a scripted esc@4000ms counts only the time the page
// was seen.  The page says so (zelmot_hidden); the machine runs on only
// in its yields to the browser, and each waits until the page is back.
bool pageHidden = false;

// The page has started another machine in this one's place (new art in
// the maker): this one stops in its next yield and never goes on, holding
// no timer, so that the browser can free it.
bool switchedOff = false;

// The booted machine, for the script's calls; none before.
PageMachine page;
bool booted = false;

// clang-format off
EM_ASYNC_JS(void, WaitForever, (), { await new Promise(() => {}); });
// clang-format on

}  // namespace
}  // namespace vpc

extern "C" void __real_emscripten_sleep(unsigned milliseconds);
extern "C" void __wrap_emscripten_sleep(unsigned milliseconds) {
    __real_emscripten_sleep(milliseconds);
    if (vpc::switchedOff) vpc::WaitForever();
    if (!vpc::pageHidden) return;
    if (vpc::booted) vpc::page.input->StopClock();
    while (vpc::pageHidden && !vpc::switchedOff) __real_emscripten_sleep(100);
    if (vpc::switchedOff) vpc::WaitForever();
    if (vpc::booted) vpc::page.input->StartClock();
}

namespace vpc {
namespace {

class CanvasDisplay : public Display {
public:
    explicit CanvasDisplay(const Screen& screen) : screen_(screen) {}

    void Refresh() override {
        const bool cursor = screen_.Refreshes() / 16 % 2 == 0;  // the VGA cursor blinks every 16 frames
        // Only a changed picture is drawn: the page's cost is the drawing.
        if (watch_.Changed(screen_) || cursor != cursor_) Draw(cursor);
        // Let the page paint and take input; the machine's clock paces the run.
        emscripten_sleep(0);
    }

    void Finish(bool) override {
        // The last screen stays on the canvas (the credits after a normal end).
        Draw(true);
        PageEnded(screen_.Mode(), static_cast<double>(page.frames()));
    }

private:
    void Draw(bool cursorVisible) {
        cursor_ = cursorVisible;
        RenderIndexed(screen_, cursorVisible, indexed);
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
        scaler.Show(indexed);
        std::string text = Describe(screen_);
        if (text != described_) {
            described_ = std::move(text);
            PageDescribe(described_.c_str());
        }
    }

    const Screen& screen_;
    ScreenWatch watch_;
    bool cursor_ = true;
    std::string described_;
};

std::unique_ptr<Display> OpenCanvas(const Settings& settings, const Screen& screen, HostInput&, Video& chosen,
                                    std::string& error) {
    if (settings.video == Video::Terminal) {
        error = "video=terminal: the page has only its canvas (window or none)";
        return nullptr;
    }
    if (settings.video == Video::None) {
        chosen = Video::None;
        return nullptr;
    }
    chosen = Video::Window;
    return std::make_unique<CanvasDisplay>(screen);
}

std::unique_ptr<Display> NoRecorder(const Settings&, const Screen&, std::string& error) {
    error = "record: the page cannot record";
    return nullptr;
}

}  // namespace

void ShowPageMachine(const PageMachine& machine) {
    page = machine;
    booted = true;
}

Displays PageDisplays() {
    Displays displays;
    displays.openScreen = OpenCanvas;
    displays.openRecorder = NoRecorder;
    return displays;
}

}  // namespace vpc

// For the page's script: live state and the keyboard.
extern "C" {

EMSCRIPTEN_KEEPALIVE int zelmot_mode() { return vpc::booted ? vpc::page.screen->Mode() : -1; }

EMSCRIPTEN_KEEPALIVE double zelmot_frame() { return vpc::booted ? static_cast<double>(vpc::page.frames()) : 0; }

// Display refreshes so far: 70 a second of the machine's clock.
EMSCRIPTEN_KEEPALIVE double zelmot_refreshes() {
    return vpc::booted ? static_cast<double>(vpc::page.screen->Refreshes()) : 0;
}

// Milliseconds since power-on on the machine's clock.
EMSCRIPTEN_KEEPALIVE double zelmot_milliseconds() {
    return vpc::booted ? static_cast<double>(vpc::page.milliseconds()) : 0;
}

// The page hidden or frozen (1), or shown again (0).
EMSCRIPTEN_KEEPALIVE void zelmot_hidden(int hidden) {
    vpc::pageHidden = hidden != 0;
    if (!vpc::booted) return;
    if (vpc::pageHidden) {
        vpc::page.input->StopClock();
    } else {
        vpc::page.input->StartClock();
    }
}

// Another machine takes this one's place: it stops at its next yield.
EMSCRIPTEN_KEEPALIVE void zelmot_switch_off() { vpc::switchedOff = true; }

// The canvas's box in device pixels: the last picture is shown again at that size.
EMSCRIPTEN_KEEPALIVE void zelmot_box(int width, int height) {
    vpc::scaler.SetBox(width, height);
    if (vpc::indexed.width > 0) vpc::scaler.Show(vpc::indexed);
}

EMSCRIPTEN_KEEPALIVE void zelmot_key(int scanCode) {
    if (vpc::booted) vpc::page.input->KeyFromHost(static_cast<std::uint8_t>(scanCode));
}

EMSCRIPTEN_KEEPALIVE void zelmot_break() {
    if (vpc::booted) vpc::page.input->CtrlBreak();
}

// Graphics memory (64000 bytes) and the colour table (768 bytes, 6-bit).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zelmot_graphics() { return vpc::GraphicsArea; }

EMSCRIPTEN_KEEPALIVE const std::uint8_t* zelmot_dac() {
    static std::uint8_t dac[768];
    if (vpc::booted) {
        for (int i = 0; i < 256; ++i) {
            const vpc::Rgb6 c = vpc::page.screen->Entry(static_cast<std::uint8_t>(i));
            dac[i * 3] = c.red;
            dac[i * 3 + 1] = c.green;
            dac[i * 3 + 2] = c.blue;
        }
    }
    return dac;
}

}  // extern "C"
