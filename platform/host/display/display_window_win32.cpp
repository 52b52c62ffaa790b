// ZELMOT_VIDEO=window on Windows: the screen in a window of our own, drawn
// with GDI (the picture scaled sharp by SharpScale, then copied 1:1 with
// StretchDIBits), 4:3 like the monitor (or square pixels), with the same
// hotkeys, titles and hold after the credits as the Linux window.  Keys
// reach the machine as the PC scan codes Windows gives with each key.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostfiles/system.h"
#include "hostfiles/whole_file.h"
#include "hostfiles/wide.h"
#include "platform/host/display/desktop.h"
#include "platform/host/display/displays.h"
#include "platform/host/display/picture_file.h"
#include "platform/host/display/render.h"
#include "platform/host/display/screen_watch.h"
#include "platform/host/display/sharp_scale.h"
#include "platform/host/machine/signals.h"
#include "platform/host/machine/wake_win32.h"

namespace vpc {

// Shows the machine's screen in a Win32 window and turns window messages into key codes, hotkey
// actions and power-off requests. OpenWindow makes a GdiWindow; its owner then calls Refresh over
// and over and Finish at the end. Refresh pumps messages, renders the screen into image_ when it
// changed, and Present scales that into frame_ and copies it out. Window messages come back
// through Procedure to Handle on the same thread, inside Pump, so they steer the rest by setting
// state_, pauseWanted_ and stale_. RunPaused and HoldLastScreen are inner loops that end when
// state_ changes or a signal is pending.
const bool WindowBuilt = true;

// Windows always has its desktop.
bool DesktopNamed() { return true; }

namespace {

namespace system = hostfiles::system;

// Registration and creation must use the same name, since CreateWindowExW finds the window
// procedure through it.
constexpr wchar_t ClassName[] = L"ZelmotWindow";

// Keys that do not end the hold by themselves. Otherwise the Ctrl of Ctrl+F5 would close the last
// screen before the screenshot could be taken.
bool IsModifier(WPARAM key) {
    switch (key) {
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL: return true;
        default: return false;
    }
}

// The high bit of GetKeyState means held. The state is that of the message being handled, not of
// this instant, so a combination is judged rightly even when messages are read late.
bool Down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The folder and those above it.
bool EnsureFolder(const std::string& path) {
    // The search starts at 1 so that a leading slash does not give an empty name. For "a/b/c" the
    // loop makes "a" and "a/b", and the line after it makes the whole path. A folder that exists
    // already is no failure.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (folder.back() == ':') continue;  // a drive
        if (!system::MakeFolder(folder, 0777) && errno != EEXIST) return false;
    }
    // EEXIST is not enough for the last name: a plain file there would also give it, and no
    // capture could be written inside.
    if (system::MakeFolder(path, 0777)) return true;
    return errno == EEXIST && system::Look(path).kind == system::Kind::Folder;
}

// A finished capture named zelmot-NNNN.EXT, the first number free.
bool PlaceCapture(const std::string& folder, const std::string& temp, const char* extension, int& next,
                  std::string& placed) {
    // next belongs to the caller and keeps its value, so later captures do not try the used
    // numbers again. With next at 1 and zelmot-0001.png taken, the file becomes zelmot-0002.png
    // and next is left at 3. Any error but a taken name ends the search with next unchanged.
    for (; next <= 9999; ++next) {
        char name[32];
        std::snprintf(name, sizeof name, "/zelmot-%04d%s", next, extension);
        placed = folder + name;
        if (hostfiles::PlaceWithoutReplacing(temp, placed)) {
            ++next;
            return true;
        }
        if (errno != EEXIST) break;
    }
    // The error is saved because removing the temporary file may overwrite errno, which callers
    // print. When the numbers have run out it is reported as EEXIST, even if the loop never ran.
    const int error = errno;
    system::Remove(temp.c_str());
    errno = next > 9999 ? EEXIST : error;
    return false;
}

// The file lies in the capture folder itself, so giving it its final name never crosses to another
// drive. Process id and tick count keep two running programs from choosing the same name.
std::string TemporaryCapture(const std::string& folder, const char* extension) {
    return folder + "/.zelmot-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) +
           extension;
}

class GdiWindow : public Display {
public:
    // The screen and the input are kept as references and must outlive the window. Nothing is
    // opened here: window_ stays null until Open succeeds, and the other methods test for that.
    GdiWindow(const Settings& settings, const Screen& screen, HostInput& input)
        : screen_(screen),
          input_(input),
          square_(settings.aspect == Aspect::Square),
          holds_(settings.hold == Hold::Key || (settings.hold == Hold::Auto && settings.keys.empty())),
          captureDir_(settings.captureDir.empty() ? "capture" : settings.captureDir) {}
    ~GdiWindow() override { Close(); }

    bool Open(std::string& why);
    void Refresh() override;
    void Finish(bool normalEnd) override;

private:
    // Running passes keys to the machine, Paused drops them, and Holding takes a fresh press of a
    // non-modifier key as the wish to close. Hotkeys are tried before this in all three.
    enum class State { Running, Paused, Holding };
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);
    bool Hotkey(WPARAM key, bool down, bool repeat);
    void Key(WPARAM key, LPARAM l, bool down);
    void Pump();
    void WaitAndPump();
    void UpdatePicture();
    void Present();
    void ShowTitle();
    void ToggleFullScreen();
    void RunPaused();
    void HoldLastScreen();
    void Screenshot();
    void StartRecording();
    void StopRecording();
    void Close();

    const Screen& screen_;
    HostInput& input_;
    bool square_;
    bool holds_;
    std::string captureDir_;

    HWND window_ = nullptr;
    State state_ = State::Running;
    // Set by the Pause key and acted on by Refresh, so that the pause loop does not start inside
    // the window procedure.
    bool pauseWanted_ = false;
    // The window no longer shows what it should: new picture, new size or a repaint request. It
    // starts true so that the first Refresh draws even without a picture.
    bool stale_ = true;
    bool fullScreen_ = false;
    // Place and size from before full screen; meaningful only while fullScreen_ is true.
    WINDOWPLACEMENT windowed_{};
    bool swallowRelease_[3] = {};  // F5, F9, F12 went down as hotkeys
    std::string title_;

    std::unique_ptr<Display> recording_;
    // The file being written while recording_ is set; StopRecording gives it its final name.
    std::string recordingTemp_;
    // Shared by screenshots and recordings: after zelmot-0001.png the next recording starts its
    // search at 0002.
    int nextCapture_ = 1;

    ScreenWatch watch_;
    // The screen as last rendered, at its own size. Screenshots save this, not the scaled window;
    // a width of 0 means nothing has been rendered yet.
    ScreenImage image_;
    SharpScale scale_;
    std::vector<std::uint32_t> frame_;  // the client area, borders and picture
};

bool GdiWindow::Open(std::string& why) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // A change of either dimension invalidates the whole client area, because the centred picture
    // moves and scales with it.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = ClassName;
    // The result is not looked at: a class left by an earlier window serves as well, and without
    // any class CreateWindowExW fails below and gives the error.
    RegisterClassExW(&windowClass);

    // Three times the picture when the desktop has room, else less.
    const int unitW = 320, unitH = square_ ? 200 : 240;
    // If the call below fails, the rectangle stays empty and the scale drops to 1.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // With 4:3 the sizes are 960 x 720, 640 x 480 and 320 x 240. A work area 600 high rules out
    // the first, so scale becomes 2. Scale 1 is used even where it does not fit.
    int scale = 3;
    while (scale > 1 && (unitW * scale > work.right - work.left || unitH * scale > work.bottom - work.top)) --scale;
    RECT frame{0, 0, unitW * scale, unitH * scale};
    // Grows the wanted client area to the outer size with title bar and borders. left and top
    // become negative, hence the differences in the call below.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    // The last argument hands this object to Procedure, which stores it at WM_NCCREATE.
    window_ = CreateWindowExW(0, ClassName, L"Zelmot", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
    if (window_ == nullptr) {
        why = "Windows could not make one (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Started from Explorer, the program has a console of its own, which
    // the window makes needless: it is hidden (and goes with the program).
    DWORD processes[2];
    // A count of 1 means this process alone uses the console. Started from a shell, the shell is
    // counted too and its console stays visible.
    if (const HWND console = GetConsoleWindow(); console != nullptr && GetConsoleProcessList(processes, 2) == 1) {
        ShowWindow(console, SW_HIDE);
    }
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
    ShowTitle();
    // Handles the messages that creating and showing the window left behind, so it is painted
    // (black, with no picture yet) before the first Refresh.
    Pump();
    return true;
}

LRESULT CALLBACK GdiWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    // The first message that carries the creation argument. The object is kept in the window's
    // user data, since a window procedure has no other way to it.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<GdiWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent during creation come before Open has stored window_, and those sent during
    // destruction come after Close cleared it. Both go to Windows' default handling, so Handle can
    // rely on window_ being valid.
    if (self == nullptr || self->window_ != window) return DefWindowProcW(window, message, w, l);
    return self->Handle(message, w, l);
}

LRESULT GdiWindow::Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_CLOSE:
            // Closing switches the machine off; in the hold the run is over.
            if (state_ == State::Holding) {
                // The state alone is changed: HoldLastScreen's loop sees it and returns, and
                // Finish then closes the window.
                state_ = State::Running;
                return 0;
            }
            input_.PowerOff();
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // The pair only marks the area as painted; without it Windows would keep sending
            // WM_PAINT. Present draws the whole client area through its own device context.
            BeginPaint(window_, &paint);
            EndPaint(window_, &paint);
            stale_ = true;
            Present();
            return 0;
        }
        case WM_ERASEBKGND: return 1;  // Present paints every pixel
        case WM_SIZE: stale_ = true; return 0;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(l);
            // The smallest client area, 160 x 120, turned into an outer size because Windows
            // limits the whole window.
            RECT frame{0, 0, 160, 120};
            AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
            info->ptMinTrackSize.x = frame.right - frame.left;
            info->ptMinTrackSize.y = frame.bottom - frame.top;
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (state_ == State::Holding) state_ = State::Running;
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Alt+F4 closes, as everywhere on Windows.
            if (w == VK_F4 && (l & (1 << 29)) != 0) return DefWindowProcW(window_, message, w, l);
            Key(w, l, true);
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP: Key(w, l, false); return 0;
        case WM_SYSCHAR: return 0;  // no beep for Alt+key
        case WM_SYSCOMMAND:
            // Alt alone would open the window menu and stop the machine.
            if ((w & 0xFFF0) == SC_KEYMENU) return 0;
            break;
        default: break;
    }
    return DefWindowProcW(window_, message, w, l);
}

// Returns true when the key is used up here and must not reach the machine. Called for presses and
// releases, before Key looks at the state.
bool GdiWindow::Hotkey(WPARAM key, bool down, bool repeat) {
    const int slot = key == VK_F5 ? 0 : key == VK_F9 ? 1 : key == VK_F12 ? 2 : -1;
    if (!down) {
        // The machine never saw this key go down, so it must not see it come up. The flag decides,
        // not Ctrl, because Ctrl may have been let go first.
        if (slot >= 0 && swallowRelease_[slot]) {
            swallowRelease_[slot] = false;
            return true;
        }
        if (key == VK_SNAPSHOT) {
            // Windows tells Print Screen only as it is let go.
            Screenshot();
            return true;
        }
        return key == VK_PAUSE;
    }
    const bool ctrl = Down(VK_CONTROL), alt = Down(VK_MENU), shift = Down(VK_SHIFT);
    enum class Action { None, FullScreen, Screenshot, Record, Pause, Speed, PowerOff } action = Action::None;
    // The order matters: Ctrl+Shift+F5 also fits the plain Ctrl+F5 test further down, so recording
    // is asked about first.
    if (alt && key == VK_RETURN) {
        action = Action::FullScreen;
    } else if (ctrl && (alt || shift) && key == VK_F5) {
        action = Action::Record;
    } else if (key == VK_SNAPSHOT) {
        return true;
    } else if (ctrl && key == VK_F5) {
        action = Action::Screenshot;
    } else if (key == VK_PAUSE) {
        action = Action::Pause;  // Ctrl+Pause comes as VK_CANCEL: Ctrl-Break
    } else if (ctrl && key == VK_F12) {
        action = Action::Speed;
    } else if (ctrl && key == VK_F9) {
        action = Action::PowerOff;
    }
    if (action == Action::None) return false;
    if (slot >= 0) swallowRelease_[slot] = true;
    // A held hotkey acts once, but its repeats are still kept from the machine.
    if (repeat) return true;
    switch (action) {
        case Action::FullScreen: ToggleFullScreen(); break;
        case Action::Screenshot: Screenshot(); break;
        case Action::Record:
            if (state_ == State::Holding) break;
            if (recording_) StopRecording();
            else StartRecording();
            break;
        case Action::Pause:
            if (state_ == State::Running) pauseWanted_ = true;
            else if (state_ == State::Paused) state_ = State::Running;
            else return false;  // a key like any other while holding
            break;
        case Action::Speed:
            if (state_ == State::Holding) break;
            input_.SetSpeed(input_.speed() == Speed::Period ? Speed::Max : Speed::Period);
            break;
        case Action::PowerOff:
            if (state_ == State::Holding) {
                state_ = State::Running;
                break;
            }
            input_.PowerOff();
        case Action::None: break;
    }
    ShowTitle();
    return true;
}

void GdiWindow::Key(WPARAM key, LPARAM l, bool down) {
    // Bit 30 tells that the key was down already, which on a press means auto-repeat.
    const bool repeat = down && (l & (1 << 30)) != 0;
    if (Hotkey(key, down, repeat)) return;
    if (state_ == State::Holding) {
        if (down && !repeat && !IsModifier(key)) state_ = State::Running;
        return;
    }
    if (state_ == State::Paused) return;  // a stopped machine reads no keys
    // No return here: the machine gets the Ctrl-Break and the key's own code as well.
    if (down && Down(VK_CONTROL) && (key == 'C' || key == VK_CANCEL)) input_.CtrlBreak();
    // The PC's own code, as the keyboard sent it.
    const auto code = static_cast<std::uint8_t>((l >> 16) & 0x7F);
    // Keys made up by software may carry no scan code, and there is nothing to send for them.
    if (code == 0) return;
    // Bit 24 marks the extended keys, which a PC keyboard sends with an 0xE0 prefix. The right
    // arrow goes down as E0 4D and comes up as E0 CD, the release being the code with 0x80 added.
    if ((l & (1 << 24)) != 0) input_.KeyFromHost(0xE0);
    input_.KeyFromHost(down ? code : static_cast<std::uint8_t>(code | 0x80));
}

void GdiWindow::Pump() {
    MSG message;
    // Stops as soon as a pause is wanted, so messages behind the Pause key wait until RunPaused
    // has set the state they should meet. window_ is tested each time because a handler may change
    // it.
    while (!pauseWanted_ && window_ != nullptr && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Until a message or the console's Ctrl-C, or a quarter second.
void GdiWindow::WaitAndPump() {
    const HANDLE wake = WakeEvent();
    // The time limit makes the calling loops look at their conditions again even when nothing
    // wakes the wait.
    MsgWaitForMultipleObjects(1, &wake, FALSE, 250, QS_ALLINPUT);
    Pump();
}

void GdiWindow::UpdatePicture() {
    // Rendering is skipped while the screen is unchanged, which keeps frequent calls cheap.
    if (!watch_.Changed(screen_)) return;
    RenderScreen(screen_, screen_.CursorVisible(), image_);
    stale_ = true;
}

void GdiWindow::Present() {
    if (window_ == nullptr) return;
    // Cleared before the size test: a minimised window has an empty client area and nothing to
    // draw, and the WM_SIZE on restoring sets it again.
    stale_ = false;
    RECT client{};
    GetClientRect(window_, &client);
    const int outW = client.right, outH = client.bottom;
    if (outW <= 0 || outH <= 0) return;
    // Starts all black, so whatever the picture does not cover becomes the border.
    frame_.assign(static_cast<std::size_t>(outW) * outH, 0xFF000000u);
    if (image_.width > 0) {
        // The part of the window the picture covers, centred.
        const int aspectW = square_ ? image_.width : 4, aspectH = square_ ? image_.height : 3;
        // Full width is tried first, then full height if that is too tall. A 1000 x 720 client at
        // 4:3 gives h = 750, too much, so h = 720 and w = 960, with x = 20 and y = 0. The products
        // are taken in long long so that they cannot overflow.
        int w = outW, h = static_cast<int>(static_cast<long long>(outW) * aspectH / aspectW);
        if (h > outH) {
            h = outH;
            w = static_cast<int>(static_cast<long long>(outH) * aspectW / aspectH);
        }
        // Rounding down can give 0 in a very thin window: one pixel wide at 4:3 gives a height of
        // 0.
        w = std::max(w, 1);
        h = std::max(h, 1);
        const int x = (outW - w) / 2, y = (outH - h) / 2;
        // The scaler is prepared again only when the picture's or the target's size has changed.
        if (!scale_.PreparedFor(image_.width, image_.height, w, h)) scale_.Prepare(image_.width, image_.height, w, h);
        scale_.Scale(image_.pixels, frame_.data() + static_cast<std::size_t>(y) * outW + x, outW);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = outW;
    info.bmiHeader.biHeight = -outH;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // A context of its own rather than BeginPaint's, since Present is also called outside
    // WM_PAINT. At 32 bits a pixel the rows need no padding, so frame_ can be passed as it is.
    const HDC dc = GetDC(window_);
    StretchDIBits(dc, 0, 0, outW, outH, 0, 0, outW, outH, frame_.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(window_, dc);
}

void GdiWindow::ShowTitle() {
    std::string title = "Zelmot";
    if (state_ == State::Holding) {
        title += " (any key closes)";
    } else {
        std::string notes;
        // Joins the notes with commas, as in "Zelmot (paused, max speed)".
        const auto note = [&notes](const char* text) { notes += notes.empty() ? text : std::string(", ") + text; };
        if (state_ == State::Paused) note("paused");
        if (input_.speed() == Speed::Max) note("max speed");
        if (recording_) note("recording");
        if (!notes.empty()) title += " (" + notes + ")";
    }
    // Callers may ask after any change of state; the window is touched only when the text differs.
    if (title == title_) return;
    title_ = title;
    if (window_ != nullptr) SetWindowTextW(window_, hostfiles::Wide(title_).c_str());
}

void GdiWindow::ToggleFullScreen() {
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    if (!fullScreen_) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        // GetWindowPlacement needs the length filled in. Both queries come before any change, so a
        // failure leaves the window as it was.
        windowed_.length = sizeof windowed_;
        if (!GetWindowPlacement(window_, &windowed_) ||
            !GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
            return;
        }
        SetWindowLongPtrW(window_, GWL_STYLE, (style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
        const RECT& r = monitor.rcMonitor;
        // Covers the whole monitor, taskbar included. SWP_FRAMECHANGED makes Windows apply the new
        // style to the frame.
        SetWindowPos(window_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        fullScreen_ = true;
    } else {
        SetWindowLongPtrW(window_, GWL_STYLE, (style & ~WS_POPUP) | WS_OVERLAPPEDWINDOW);
        SetWindowPlacement(window_, &windowed_);
        // Moves and sizes nothing; it only has the restored frame worked out again.
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        fullScreen_ = false;
    }
    stale_ = true;
}

void GdiWindow::Refresh() {
    if (window_ == nullptr) return;
    Pump();
    // Pausing comes before the recorder and the picture, so both go on from the state after the
    // pause.
    if (pauseWanted_) RunPaused();
    if (recording_) recording_->Refresh();
    UpdatePicture();
    if (stale_) Present();
}

void GdiWindow::RunPaused() {
    pauseWanted_ = false;
    state_ = State::Paused;
    ShowTitle();
    // The clock stands still for the whole loop and is started again below on every way out.
    input_.StopClock();
    // What the machine shows as it stops (a pause before the first picture
    // too): the window and its screenshots show that.
    UpdatePicture();
    if (stale_) Present();
    // Besides the Pause key, a signal or a Ctrl-Break from the console ends the pause. The machine
    // does not run meanwhile, so the loop only repaints and never looks for a new picture.
    while (state_ == State::Paused && !PendingSignal && !PendingCtrlBreak && window_ != nullptr) {
        WaitAndPump();
        if (stale_) Present();
    }
    state_ = State::Running;
    input_.StartClock();
    ShowTitle();
}

void GdiWindow::HoldLastScreen() {
    state_ = State::Holding;
    ShowTitle();
    UpdatePicture();
    // Drawn whether stale or not, so the final picture is certain to be up before the wait.
    Present();
    while (state_ == State::Holding && !PendingSignal && !PendingCtrlBreak && window_ != nullptr) {
        WaitAndPump();
        if (stale_) Present();
    }
    state_ = State::Running;
}

void GdiWindow::Finish(bool normalEnd) {
    if (window_ != nullptr) {
        // Stopped before the hold, so the recording is finished and named without waiting for a
        // key.
        if (recording_) StopRecording();
        if (normalEnd && holds_) HoldLastScreen();
    }
    Close();
}

void GdiWindow::Close() {
    if (window_ == nullptr) return;
    const HWND window = window_;
    // Cleared before destroying, so the messages DestroyWindow sends bypass Handle. It also makes
    // a second Close, from the destructor after Finish, do nothing.
    window_ = nullptr;
    DestroyWindow(window);
}

void GdiWindow::Screenshot() {
    if (!PngBuilt) {
        std::fprintf(stderr, "zelmot: this build cannot write screenshots (it was built without libpng)\n");
        return;
    }
    if (image_.width == 0) return;
    const std::string temp = EnsureFolder(captureDir_) ? TemporaryCapture(captureDir_, ".png") : std::string();
    std::string placed;
    if (!temp.empty() && WritePng(temp, image_) && PlaceCapture(captureDir_, temp, ".png", nextCapture_, placed)) {
        std::fprintf(stderr, "zelmot: screenshot %s\n", placed.c_str());
        return;
    }
    // Saved before the removal below, which may change errno. If PlaceCapture failed, it has
    // removed the file already and the second removal finds nothing.
    const int error = errno;
    if (!temp.empty()) system::Remove(temp.c_str());
    std::fprintf(stderr, "zelmot: cannot write a screenshot in \"%s\": %s\n", captureDir_.c_str(),
                 std::strerror(error));
}

void GdiWindow::StartRecording() {
    if (!GifBuilt) {
        std::fprintf(stderr, "zelmot: this build cannot record (it was built without giflib)\n");
        return;
    }
    recordingTemp_ = EnsureFolder(captureDir_) ? TemporaryCapture(captureDir_, ".gif") : std::string();
    if (recordingTemp_.empty()) {
        std::fprintf(stderr, "zelmot: cannot record in \"%s\": %s\n", captureDir_.c_str(), std::strerror(errno));
        return;
    }
    std::string error;
    recording_ = OpenGifRecorder(recordingTemp_, screen_, error);
    if (recording_ == nullptr) {
        std::fprintf(stderr, "zelmot: cannot record: %s\n", error.c_str());
        return;
    }
    // Gives the recorder the screen as it is now, without waiting for the next Refresh. The title
    // is left to Hotkey, which updates it after each action.
    recording_->Refresh();
}

void GdiWindow::StopRecording() {
    if (!recording_) return;
    // The recorder must finish and be destroyed before the file gets its final name, so that only
    // a complete recording appears under it.
    recording_->Finish(true);
    recording_.reset();
    std::string placed;
    if (PlaceCapture(captureDir_, recordingTemp_, ".gif", nextCapture_, placed)) {
        std::fprintf(stderr, "zelmot: recording %s\n", placed.c_str());
    } else {
        std::fprintf(stderr, "zelmot: cannot keep the recording in \"%s\": %s\n", captureDir_.c_str(),
                     std::strerror(errno));
    }
    // Needed for the call from Finish, which does not pass through Hotkey.
    ShowTitle();
}

}  // namespace

std::unique_ptr<Display> OpenWindow(const Settings& settings, const Screen& screen, HostInput& input,
                                    std::string& why) {
    auto window = std::make_unique<GdiWindow>(settings, screen, input);
    // On failure why holds the reason, and the object goes away with no window to destroy.
    if (!window->Open(why)) return nullptr;
    return window;
}

}  // namespace vpc
