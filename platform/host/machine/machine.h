// The virtual PC: the state a real PC would have (VGA, keyboard, console,
// heap, files) plus what stands in for the period hardware on a modern host
// (the speed model, displays, trace and snapshots).  One machine exists per
// process; the intro reaches it only through the platform's operations.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/machine/console.h"
#include "platform/host/display/display.h"
#include "platform/host/machine/files.h"
#include "platform/host/machine/heap.h"
#include "platform/host/machine/keyboard.h"
#include "platform/host/machine/settings.h"
#include "platform/host/machine/trace.h"
#include "platform/host/machine/vga.h"

namespace vpc {

// Time is counted in the cost of one byte written to graphics memory on the
// period machine: 4,480,000 a second, a full screen per 1/70 s.
inline constexpr std::uint64_t TicksPerSecond = 4480000;
inline constexpr std::uint64_t TicksPerMillisecond = TicksPerSecond / 1000;
inline constexpr std::uint64_t TicksPerRefresh = TicksPerSecond / 70;  // 64000
inline constexpr std::uint64_t TicksPerReadByte = 224;                 // 50 us

class Machine {
public:
    // A fresh machine, as found at power-on with these settings.  Returns an
    // error message (naming the setting) when a setting cannot be honoured.
    static std::string Boot(const Settings& settings);
    static Machine& Get() { return *current_; }
    static bool Booted() { return current_ != nullptr; }

    // Called by Exit once the run is finished, in place of ending the
    // process, so that a harness (the fuzzer) can run the intro again in the
    // same process.  It must not return; unset, Exit ends the process.
    using ExitHook = void (*)(int code);
    static void SetExitHook(ExitHook hook) { exitHook_ = hook; }

    explicit Machine(const Settings& settings);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

    const Settings& settings() const { return settings_; }
    Video video() const { return video_; }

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
    void KeyFromHost(std::uint8_t scanCode) { keyboard.FromHost(scanCode); }
    void CtrlBreak() { breakPending_ = 1; }
    // A Ctrl-Break heard and not acted on yet (that waits for the intro's
    // next console output), for the displays to say so.
    bool BreakPending() const;
    // The window was closed: like switching the machine off.
    [[noreturn]] void PowerOff();
    // The display went away (its X server closed, the window destroyed by
    // another program, the compositor gone): the run ends as closing the
    // window ends it, or in the hold after the credits as a key does, with
    // one line saying what happened.  No part of the display is used again.
    [[noreturn]] void DisplayLost(const std::string& what);
    // The window's pause, or the host stopping the program (job control in
    // a terminal): the clock stands still in between, so the run goes on
    // exactly where it was and nothing is caught up.
    void StopClock();
    void StartClock();
    // The screen's own input (the terminal's keys), for what waits on the
    // host: its descriptor or -1, and whether something the machine has to
    // act on came (a key, a stop).
    int InputFd() const;
    bool InputWaiting();
    // The window's speed switch; the clock runs on without a jump.
    void SetSpeed(Speed speed);
    Speed speed() const { return period_ ? Speed::Period : Speed::Max; }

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
    std::uint64_t Milliseconds() const { return Now() / TicksPerMillisecond; }

    // The run-time error report's code location for a return address:
    // its distance from the start of the program image.
    static std::string CodeLocation(const void* returnAddress);

    // Dumps the screen state as TAG.vram, TAG.text, TAG.dac, TAG.json.
    void Snapshot(const std::string& tag) const;

private:
    static std::string Prepare(const Settings& settings, std::unique_ptr<Machine>& machine);
    std::uint64_t RealTicks() const;
    std::uint64_t Now() const { return period_ ? virtualTicks_ : RealTicks(); }
    void Charge(std::uint64_t ticks);
    void SleepUntil(std::uint64_t ticks);
    void RefreshIfDue();
    void Refresh();
    void DeliverScripted(const KeyEvent& event);
    void CheckSignals();
    [[noreturn]] void ExitBySignal(int signal);
    void Finish(int code);
    void FinishAfterScreen();
    [[noreturn]] void EndAfterDisplayLost();
    void HandleBreak();

    static Machine* current_;
    static ExitHook exitHook_;

    Settings settings_;
    Video video_ = Video::None;
    bool period_;
    std::int64_t startNs_;
    std::uint64_t virtualTicks_ = 0;
    std::uint64_t nextRefresh_ = TicksPerRefresh;
    std::uint64_t refreshes_ = 0;
    std::uint64_t polls_ = 0;
    KeyScript script_;
    std::size_t nextSnapshotFrame_ = 0;
    unsigned modeChanges_ = 0;
    std::unique_ptr<Display> screen_;
    std::unique_ptr<Display> recorder_;
    bool wantRefresh_ = false;
    std::function<void(std::uint16_t, std::uint32_t)> graphicsWatcher_;
    bool finishing_ = false;
    bool finishedScreen_ = false;  // the screen's part of the way out is over
    int exitCode_ = 0;             // of the way out under way
    bool displayLost_ = false;
    std::string lostWhat_;
    mutable bool snapshotsStopped_ = false;  // after the first that could not be written
    volatile std::sig_atomic_t breakPending_ = 0;
    std::int64_t stoppedNs_ = -1;  // when the clock was stopped; -1 when running
};

// Set by the host's signal handlers.
extern volatile std::sig_atomic_t PendingSignal;
extern volatile std::sig_atomic_t PendingCtrlBreak;

inline bool Machine::BreakPending() const { return breakPending_ != 0 || PendingCtrlBreak != 0; }

// SIGINT becomes Ctrl-Break; every other signal whose default is to end the
// process (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, ...) ends the run at
// the machine's next call, its outputs completed and the terminal restored.
// SIGPIPE and SIGXFSZ do so only when another process sends them: caused by
// a write of this one, they make that write fail instead.  Signals ignored
// at the start (nohup) stay ignored.  Without SA_RESTART, so sleeps wake up
// to act.
void InstallSignalHandlers();

// A host allocation that fails ends the run in order (see OutOfHostMemory).
void InstallOutOfMemoryHandler();

// Around start-up steps that may wait on others without end (a desktop that
// stalls inside a library's connect): a terminating signal then ends the
// process at once, from its handler, once the temporary files opened so far
// are removed (the outputs stay as they were, as for any run that does not
// start); a second Ctrl-C before the first was acted on ends it with 255.
void GuardStartUp(bool on);
bool StartUpGuarded();

// The end of a run that could not start, for where no destructor will run:
// the temporary files removed, the code returned to the host.
[[noreturn]] void AbandonStartUp(int code);

}  // namespace vpc
