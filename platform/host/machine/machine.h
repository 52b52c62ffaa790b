// The virtual PC: the state a real PC would have (VGA, keyboard, console,
// heap, files) plus what stands in for the period hardware on a modern host
// (the speed model, displays, trace and snapshots).  One machine exists per
// process; the intro reaches it only through the platform's operations,
// its displays through the screen and the host input.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/machine/console.h"
#include "platform/host/machine/display_port.h"
#include "platform/host/machine/files.h"
#include "platform/host/machine/heap.h"
#include "platform/host/machine/host_input.h"
#include "platform/host/machine/key_script.h"
#include "platform/host/machine/keyboard.h"
#include "platform/host/machine/screen.h"
#include "platform/host/machine/settings.h"
#include "platform/host/machine/snapshots.h"
#include "platform/host/machine/speed_model.h"
#include "platform/host/machine/trace.h"
#include "platform/host/machine/vga.h"
#include "platform/host/machine/way_out.h"

namespace vpc {

class Machine final : public HostInput {
public:
    // A fresh machine, as found at power-on with these settings, shown by
    // the displays given.  Returns an error message (naming the setting)
    // when a setting cannot be honoured.
    static std::string Boot(const Settings& settings, const Displays& displays = {});
    static Machine& Get() { return *current_; }
    static bool Booted() { return current_ != nullptr; }

    // Called by Exit once the run is finished, in place of ending the
    // process, so that a harness (the fuzzer) can run the intro again in the
    // same process.  It must not return; unset, Exit ends the process.
    using ExitHook = void (*)(int code);
    static void SetExitHook(ExitHook hook) { exitHook_ = hook; }

    Machine(const Settings& settings, const Displays& displays);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

    const Settings& settings() const { return settings_; }
    Video video() const { return video_; }
    const Screen& screen() const { return screen_; }

    Vga vga;
    Console console{vga};
    Keyboard keyboard;
    Heap heap;
    Files files;
    Trace trace;

    // ---- what the services report -------------------------------------
    void GraphicsWritten(std::uint16_t offset, std::uint32_t count);
    void TextWritten(std::uint16_t offset, std::uint32_t count);
    void FileByteRead();
    std::uint8_t PollKeyboard();
    void Wait(std::uint16_t milliseconds);
    void BeforeModeChange();
    // Before and after each piece of console output (Ctrl-Break is acted on
    // after it).
    void BeforeOutput();
    void AfterOutput();

    // ---- host input, from displays ------------------------------------
    void KeyFromHost(std::uint8_t scanCode) override { keyboard.Deliver(scanCode); }
    void CtrlBreak() override { breakPending_ = 1; }
    [[noreturn]] void PowerOff();
    [[noreturn]] void DisplayLost(const std::string& what);
    void StopClock() override { clock_.Stop(); }
    void StartClock() override { clock_.Start(); }
    void SetSpeed(Speed speed) override { clock_.SetSpeed(speed); }
    Speed speed() const override { return clock_.speed(); }
    // The screen's own input (the terminal's keys), for what waits on the
    // host: its descriptor or -1, and whether something the machine has to
    // act on came (a key, a stop).
    int InputFd() const;
    bool InputWaiting();

    // ---- ways out -------------------------------------------------------
    [[noreturn]] void RunError(std::uint16_t number, const void* returnAddress);
    [[noreturn]] void Exit(int code);
    // The host could not give the machine memory it needed (not for the
    // program's heap, which is run-time error 203): the run ends with one
    // line and exit code 71, its outputs completed.
    [[noreturn]] void OutOfHostMemory();
    bool Finishing() const { return finishing_; }

    // Called after every block write into graphics memory, for tools and
    // tests that follow the screen step by step.
    void WatchGraphics(std::function<void(std::uint16_t offset, std::uint32_t count)> watcher) {
        graphicsWatcher_ = std::move(watcher);
    }

    std::uint64_t Polls() const { return polls_; }
    std::uint64_t Refreshes() const { return refreshes_; }
    // Milliseconds since power-on on the machine's clock.
    std::uint64_t Milliseconds() const { return clock_.Milliseconds(); }

    // Dumps the screen state as TAG.vram, TAG.text, TAG.dac, TAG.json (and
    // the displays' picture).
    void Snapshot(const std::string& tag) { snapshots_.Take(tag); }

private:
    static std::string Prepare(const Settings& settings, const Displays& displays, std::unique_ptr<Machine>& machine);
    void SwitchOff() override { PowerOff(); }
    void LoseDisplay(const std::string& what) override { DisplayLost(what); }
    void Refresh();
    void CheckSignals();
    void DeliverScripted(const KeyEvent& event);
    [[noreturn]] void ExitBySignal(int signal);
    void Finish(int code);
    [[noreturn]] void EndAfterDisplayLost();
    void HandleBreak();

    static Machine* current_;
    static ExitHook exitHook_;

    Settings settings_;
    Displays displays_;
    Video video_ = Video::None;
    std::uint64_t refreshes_ = 0;
    Screen screen_{vga, refreshes_};
    SpeedModel clock_;
    std::uint64_t polls_ = 0;
    KeyScript script_;
    Snapshots snapshots_;
    std::unique_ptr<Display> screenDisplay_;
    std::unique_ptr<Display> recorder_;
    std::function<void(std::uint16_t, std::uint32_t)> graphicsWatcher_;
    WayOut wayOut_;
    bool finishing_ = false;
    int exitCode_ = 0;  // of the way out under way
    bool displayLost_ = false;
    std::string lostWhat_;
    volatile std::sig_atomic_t breakPending_ = 0;
};

}  // namespace vpc
