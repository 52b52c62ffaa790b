#include "platform/host/machine/machine.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/host/machine/error_help.h"
#include "platform/host/machine/host_process.h"
#include "platform/host/machine/messages.h"
#include "platform/host/machine/output_paths.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace vpc {

namespace {

constexpr int HostOutOfMemoryExit = 71;
bool booting = false;
bool outOfMemory = false;

void SayOutOfMemory() {
    static const char line[] = "zelmot: the host has no memory left for the program: the run ends (exit code 71)\n";
    WriteError(line, sizeof line - 1);
}

// The last resort: nothing more can be had, and no destructor runs.
[[noreturn]] void EndOutOfMemory() {
    RemoveTemporaries();
    SayOutOfMemory();
    std::_Exit(HostOutOfMemoryExit);
}

void OnHostOutOfMemory() {
    // Boot undoes what it made, then ends the run.
    if (booting) throw std::bad_alloc();
    if (Machine::Booted() && Machine::Get().Finishing()) {
        // The way out takes what is held back for it.
        if (ReleaseHostMemory()) return;
    } else if (Machine::Booted() && !outOfMemory) {
        outOfMemory = true;
        ReleaseHostMemory();
        Machine::Get().OutOfHostMemory();
    }
    EndOutOfMemory();
}

}  // namespace

void InstallOutOfMemoryHandler() { std::set_new_handler(OnHostOutOfMemory); }

Machine* Machine::current_ = nullptr;
Machine::ExitHook Machine::exitHook_ = nullptr;

namespace {

bool WriteFile(const std::string& path, const void* data, std::size_t size, OutputFile& out) {
    return out.Open(path) && out.Write(data, size);
}

}  // namespace

namespace {

// A write to a pipe or FIFO whose reader stopped gives way to what the
// machine has to act on.
int WatchForOutputs() { return Machine::Booted() ? Machine::Get().InputFd() : -1; }
bool GiveWayForOutputs() {
    return PendingSignal != 0 || PendingCtrlBreak != 0 || (Machine::Booted() && Machine::Get().InputWaiting());
}

}  // namespace

int Machine::InputFd() const { return screen_ ? screen_->InputFd() : -1; }
bool Machine::InputWaiting() { return screen_ && screen_->InputWaiting(*this); }

std::string Machine::Boot(const Settings& settings) {
    SetOutputWait({WatchForOutputs, GiveWayForOutputs});
    delete current_;
    current_ = nullptr;
    ReserveHostMemory();
    booting = true;
    std::unique_ptr<Machine> machine;
    std::string error;
    try {
        error = Prepare(settings, machine);
    } catch (const std::bad_alloc&) {
        // What was made is undone (no output is left behind) before the end.
        machine.reset();
        EndOutOfMemory();
    }
    booting = false;
    if (!error.empty()) {
        // A signal that came while an output was being opened ends the run
        // once what was opened is undone.
        machine.reset();
        if (PendingSignal) EndBySignal(PendingSignal);
        return error;
    }
    current_ = machine.release();
    return {};
}

// Every setting and path is checked before anything is opened, and the
// outputs are opened under temporary names: a run that does not start
// leaves the user's files as they were.
std::string Machine::Prepare(const Settings& settings, std::unique_ptr<Machine>& machine) {
    if (std::string error = CheckOutputs(settings); !error.empty()) return error;
    machine = std::make_unique<Machine>(settings);
    std::string error;
    {
        // A FIFO waits for its reader to open, and for room for the
        // recording's first bytes: a signal ends the run meanwhile.
        struct Guard {
            Guard() { GuardStartUp(true); }
            ~Guard() { GuardStartUp(false); }
        } guard;
        if (!settings.tracePath.empty() && !machine->trace.Open(settings.tracePath)) {
            return "ZELMOT_TRACE: cannot write \"" + settings.tracePath + "\": " + std::strerror(errno);
        }
        machine->recorder_ = OpenRecorder(settings, error);
        if (!error.empty()) return error;
    }
    machine->screen_ = OpenScreen(settings, machine->video_, error);
    if (!error.empty()) return error;
    if (!settings.snapshotDir.empty() && !MakeSnapshotFolder(settings.snapshotDir)) {
        return "ZELMOT_SNAPSHOT_DIR: cannot use \"" + settings.snapshotDir + "\" as a folder";
    }
    machine->wantRefresh_ = machine->screen_ != nullptr || machine->recorder_ != nullptr;
    return {};
}

Machine::Machine(const Settings& settings)
    : heap(settings.heap),
      settings_(settings),
      period_(settings.speed == Speed::Period),
      startNs_(MonotonicNs()),
      script_(settings.keys) {
    files.SetDirectory(settings.dir);
    // The machine as found: the boot mode, a blank screen in the boot
    // attribute, the cursor at the top left.
    vga.SetMode(settings.bootMode);
    if (vga.InTextMode()) {
        for (std::uint32_t i = 0; i < TextMemorySize; i += 2) {
            vga.Text()[i] = ' ';
            vga.Text()[i + 1] = settings.bootAttribute;
        }
    }
    console.StartUp();
    for (const KeyEvent& event : script_.AtStart()) DeliverScripted(event);
}

Machine::~Machine() = default;

std::uint64_t Machine::RealTicks() const {
    const auto ns = static_cast<std::uint64_t>(MonotonicNs() - startNs_);
    return ns / 12500 * 56 + ns % 12500 * 56 / 12500;
}

void Machine::SleepUntil(std::uint64_t ticks) {
#ifdef __EMSCRIPTEN__
    // The page shares this thread: give it the time (the intro resumes
    // from the browser's event loop).
    const std::uint64_t now = RealTicks();
    if (ticks > now) {
        emscripten_sleep(static_cast<unsigned>((ticks - now + TicksPerMillisecond - 1) / TicksPerMillisecond));
    }
    CheckSignals();
#else
    const std::int64_t ns = startNs_ + static_cast<std::int64_t>(ticks / 56 * 12500 + ticks % 56 * 12500 / 56);
    while (!SleepUntilNs(ns)) CheckSignals();
#endif
}

void Machine::Charge(std::uint64_t ticks) {
    virtualTicks_ += ticks;
    const std::uint64_t real = RealTicks();
    // A host that fell far behind (stopped, swapped) does not race to catch up.
    constexpr std::uint64_t MaxLag = TicksPerSecond / 20;
    if (real > virtualTicks_ + MaxLag) {
        virtualTicks_ = real - MaxLag;
        if (nextRefresh_ < virtualTicks_) nextRefresh_ = virtualTicks_ - virtualTicks_ % TicksPerRefresh + TicksPerRefresh;
    }
    while (virtualTicks_ >= nextRefresh_) {
        SleepUntil(nextRefresh_);
        nextRefresh_ += TicksPerRefresh;
        if (wantRefresh_) Refresh();
    }
    // The debt is paid once it is worth a sleep.
    constexpr std::uint64_t Allowance = 2 * TicksPerMillisecond;
    if (virtualTicks_ > real + Allowance) SleepUntil(virtualTicks_);
}

void Machine::RefreshIfDue() {
    if (!wantRefresh_) return;
    const std::uint64_t now = RealTicks();
    if (now < nextRefresh_) return;
    nextRefresh_ = now - now % TicksPerRefresh + TicksPerRefresh;
    Refresh();
}

void Machine::Refresh() {
    ++refreshes_;
    if (screen_) screen_->Refresh(*this);
    if (recorder_) recorder_->Refresh(*this);
}

void Machine::CheckSignals() {
    if (PendingCtrlBreak) {
        PendingCtrlBreak = 0;
        breakPending_ = 1;
    }
    if (PendingSignal) ExitBySignal(PendingSignal);
}

void Machine::GraphicsWritten(std::uint16_t offset, std::uint32_t count) {
    trace.Vram(offset, count);
    if (graphicsWatcher_) graphicsWatcher_(offset, count);
    CheckSignals();
    if (period_) {
        Charge(count);
    } else {
        RefreshIfDue();
    }
}

void Machine::TextWritten(std::uint16_t offset, std::uint32_t count) {
    trace.TextMemory(offset, count);
}

void Machine::FileByteRead() {
    if (period_) Charge(TicksPerReadByte);
    if (PendingSignal) ExitBySignal(PendingSignal);
}

void Machine::DeliverScripted(const KeyEvent& event) {
    if (event.kind == KeyEvent::Kind::CtrlBreak) {
        breakPending_ = 1;
    } else {
        keyboard.Deliver(event.code);
    }
}

std::uint8_t Machine::PollKeyboard() {
    ++polls_;
    CheckSignals();
    if (!period_) RefreshIfDue();
    if (script_.HasPolled()) {
        script_.DuePolls(polls_, [this](const KeyEvent& e) { DeliverScripted(e); });
    }
    if (script_.HasTimed()) {
        script_.DueTime(Milliseconds(), [this](const KeyEvent& e) { DeliverScripted(e); });
    }
    const auto& frames = settings_.snapshotFrames;
    if (nextSnapshotFrame_ < frames.size() && frames[nextSnapshotFrame_] == polls_) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "frame-%06" PRIu64, polls_);
        Snapshot(tag);
        ++nextSnapshotFrame_;
    }
    const std::uint8_t value = keyboard.Latch();
    trace.Poll(polls_, value);
    return value;
}

void Machine::Wait(std::uint16_t milliseconds) {
    trace.Wait(milliseconds);
    if (period_) {
        Charge(milliseconds * TicksPerMillisecond);
        SleepUntil(virtualTicks_);
    } else {
        const std::uint64_t until = RealTicks() + milliseconds * TicksPerMillisecond;
        while (true) {
            const std::uint64_t now = RealTicks();
            if (now >= until) break;
            SleepUntil(wantRefresh_ && nextRefresh_ < until ? std::max(nextRefresh_, now) : until);
            RefreshIfDue();
            CheckSignals();
        }
    }
}

void Machine::BeforeModeChange() {
    ++modeChanges_;
    if (settings_.snapshotModes) Snapshot("mode-" + std::to_string(modeChanges_));
}

void Machine::BeforeOutput() {
    CheckSignals();
    if (script_.HasTimed()) {
        script_.DueTime(Milliseconds(), [this](const KeyEvent& e) { DeliverScripted(e); });
    }
}

void Machine::AfterOutput() {
    if (breakPending_) HandleBreak();
}

void Machine::HandleBreak() {
    breakPending_ = 0;
    keyboard.EmptyBuffer();
    trace.Break();
    console.Write('^');
    console.Write('C');
    console.EndLine();
    Exit(255);
}

std::string Machine::CodeLocation(const void* returnAddress) {
    const std::uintptr_t image = ImageStart();
    const auto at = reinterpret_cast<std::uintptr_t>(returnAddress);
    const std::uintptr_t offset = at >= image ? at - image : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>((offset >> 16) & 0xFFFF),
                  static_cast<unsigned>(offset & 0xFFFF));
    return text;
}

void Machine::RunError(std::uint16_t number, const void* returnAddress) {
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error %03u at %s.", unsigned{number},
                  CodeLocation(returnAddress).c_str());
    trace.Error(number, report);
    // Standard output goes to the console as well as to the host.
    for (const char* c = report; *c != '\0'; ++c) console.Write(static_cast<std::uint8_t>(*c));
    console.EndLine();
    // Displays close first: a terminal display must have left its alternate
    // screen before the report reaches a terminal on standard output.
    Finish(number & 0xFF);
    std::fputs(report, stdout);
    std::fputs("\r\n", stdout);
#ifndef __EMSCRIPTEN__
    // What the number means on this host, after the report.
    std::fflush(stdout);
    std::fprintf(stderr, "zelmot: %s\n", ExplainRunError(number, files.LastPath(), settings_.heap, heap.HostRefused()).c_str());
#endif
    Exit(number & 0xFF);
}

void Machine::Snapshot(const std::string& tag) const {
    if (snapshotsStopped_) return;
    const std::string base = settings_.snapshotDir + "/" + tag;
    std::uint8_t dac[768];
    for (int i = 0; i < 256; ++i) {
        const Rgb6 c = vga.Entry(static_cast<std::uint8_t>(i));
        dac[i * 3] = c.red;
        dac[i * 3 + 1] = c.green;
        dac[i * 3 + 2] = c.blue;
    }
    char json[128];
    const int length = std::snprintf(json, sizeof json,
                                     "{\"mode\":%u,\"rows\":%u,\"cursor\":[%u,%u],\"attr\":%u}\n",
                                     unsigned{vga.Mode()}, unsigned{vga.Rows()},
                                     vga.CursorColumn() + 1u, vga.CursorRow() + 1u,
                                     unsigned{console.Attribute()});
    // All of a snapshot or none of it: its files are put in place together,
    // once each is written whole.  A part that is a pipe whose reader
    // stopped is lost to that pipe alone.
    struct Part {
        const char* extension;
        const void* data;
        std::size_t size;
    };
    const Part contents[4] = {{".vram", vga.Graphics(), 64000},
                              {".text", vga.Text(), 8000},
                              {".dac", dac, sizeof dac},
                              {".json", json, static_cast<std::size_t>(length)}};
    OutputFile parts[4];
    bool keep[4] = {};
    bool gaveWay = false;
    const auto written = [&gaveWay](bool done) {
        if (done || errno != GaveWay) return done;
        gaveWay = true;
        return true;
    };
    bool ok = true;
    for (int i = 0; ok && i < 4; ++i) {
        keep[i] = WriteFile(base + contents[i].extension, contents[i].data, contents[i].size, parts[i]);
        ok = written(keep[i]);
    }
    ok = ok && written(WriteSnapshotExtras(*this, base));
    for (int i = 0; i < 4; ++i) ok = ok && (!keep[i] || parts[i].Commit());
    if (!ok) {
        Say("ZELMOT_SNAPSHOT_DIR: cannot write snapshot \"" + base + "\" (" + WriteFailure(errno) + "); snapshots stopped");
        snapshotsStopped_ = true;
    } else if (gaveWay && !PendingSignal) {
        // (A signal ends the run as asked; the part not taken is no news.)
        Say("ZELMOT_SNAPSHOT_DIR: cannot write all of snapshot \"" + base + "\" (" + WriteFailure(GaveWay) + ")");
    }
}

void Machine::Finish(int code) {
    if (finishing_) return;
    finishing_ = true;
    exitCode_ = code;
    trace.Exit(code);
    if (settings_.snapshotExit) Snapshot("exit");
    trace.Close();
    if (recorder_) recorder_->Finish(*this, code == 0);
    if (screen_) screen_->Finish(*this, code == 0);
    FinishAfterScreen();
}

void Machine::FinishAfterScreen() {
    if (finishedScreen_) return;
    finishedScreen_ = true;
#ifndef __EMSCRIPTEN__
    // A window takes its screen with it: the credits stay on the terminal
    // the program was started from, as they do in the terminal display.
    if (exitCode_ == 0 && video_ == Video::Window) LeaveTextScreen(2, *this);
#endif
    // The terminal is the user's again: what was held back for it.
    ReleaseMessages();
    if (displayLost_) Say("the display went away (" + lostWhat_ + ")");
    std::fflush(stdout);
}

void Machine::Exit(int code) {
    Finish(code);
    // A signal that came while the window held the last screen.
    if (PendingSignal) ExitBySignal(PendingSignal);
    if (exitHook_ != nullptr) exitHook_(code);
    std::exit(code);
}

void Machine::PowerOff() { Exit(255); }

void Machine::DisplayLost(const std::string& what) {
    // Met again on the way out (a library ending with the display gone).
    if (displayLost_) EndAfterDisplayLost();
    displayLost_ = true;
    lostWhat_ = what;
    // In the hold the run is over already: the rest of its way out.
    if (finishing_) {
        FinishAfterScreen();
    } else {
        Finish(255);
    }
    EndAfterDisplayLost();
}

void Machine::EndAfterDisplayLost() {
    if (PendingSignal) ExitBySignal(PendingSignal);
    if (exitHook_ != nullptr) exitHook_(exitCode_);
    // Nothing of the display's libraries runs again, not even their ends.
    std::fflush(nullptr);
    RemoveTemporaries();
    std::_Exit(exitCode_);
}

void Machine::StopClock() {
    if (stoppedNs_ < 0) stoppedNs_ = MonotonicNs();
}

void Machine::StartClock() {
    if (stoppedNs_ < 0) return;
    startNs_ += MonotonicNs() - stoppedNs_;
    stoppedNs_ = -1;
}

void Machine::SetSpeed(Speed speed) {
    const bool period = speed == Speed::Period;
    if (period == period_) return;
    const std::uint64_t now = Now();
    if (period) {
        // The virtual clock takes over from the real one where it stands.
        virtualTicks_ = now;
    } else {
        // The real clock is set to where the virtual one was: no debt to sleep off.
        const std::uint64_t real = RealTicks();
        const auto ns = [](std::uint64_t ticks) { return static_cast<std::int64_t>(ticks / 56 * 12500 + ticks % 56 * 12500 / 56); };
        startNs_ -= ns(now) - ns(real);
    }
    period_ = period;
}

void Machine::OutOfHostMemory() {
    Finish(HostOutOfMemoryExit);
    // After the terminal is restored, so that the line stays on it.
    SayOutOfMemory();
    Exit(HostOutOfMemoryExit);
}

void Machine::ExitBySignal(int signal) {
    Finish(128 + signal);
    EndBySignal(signal);
}

}  // namespace vpc
