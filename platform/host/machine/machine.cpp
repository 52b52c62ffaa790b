#include "platform/host/machine/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/host/machine/code_location.h"
#include "platform/host/machine/error_help.h"
#include "platform/host/machine/messages.h"
#include "platform/host/machine/out_of_memory.h"
#include "platform/host/machine/output_paths.h"
#include "platform/host/machine/signals.h"

namespace vpc {

Machine* Machine::current_ = nullptr;
Machine::ExitHook Machine::exitHook_ = nullptr;

namespace {

// A write to a pipe or FIFO whose reader stopped gives way to what the
// machine has to act on.
int WatchForOutputs() { return Machine::Booted() ? Machine::Get().InputFd() : -1; }
bool GiveWayForOutputs() {
    return PendingSignal != 0 || PendingCtrlBreak != 0 || (Machine::Booted() && Machine::Get().InputWaiting());
}

}  // namespace

int Machine::InputFd() const { return screenDisplay_ ? screenDisplay_->InputFd() : -1; }
bool Machine::InputWaiting() { return screenDisplay_ && screenDisplay_->InputWaiting(); }

std::string Machine::Boot(const Settings& settings, const Displays& displays) {
    SetOutputWait({WatchForOutputs, GiveWayForOutputs});
    delete current_;
    current_ = nullptr;
    ReserveHostMemory();
    SetBooting(true);
    std::unique_ptr<Machine> machine;
    std::string error;
    try {
        error = Prepare(settings, displays, machine);
    } catch (const std::bad_alloc&) {
        // What was made is undone (no output is left behind) before the end.
        machine.reset();
        EndOutOfMemory();
    }
    SetBooting(false);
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
// leaves the user's files as they were.  Each output adds its part of the
// way out as it opens.
std::string Machine::Prepare(const Settings& settings, const Displays& displays, std::unique_ptr<Machine>& made) {
    if (std::string error = CheckOutputs(settings); !error.empty()) return error;
    made = std::make_unique<Machine>(settings, displays);
    Machine& m = *made;
    std::string error;
    {
        // A FIFO waits for its reader to open, and for room for the
        // recording's first bytes: a signal ends the run meanwhile.
        struct Guard {
            Guard() { GuardStartUp(true); }
            ~Guard() { GuardStartUp(false); }
        } guard;
        if (!settings.tracePath.empty()) {
            if (!m.trace.Open(settings.tracePath)) {
                return "ZELMOT_TRACE: cannot write \"" + settings.tracePath + "\": " + std::strerror(errno);
            }
            m.wayOut_.Add([](void* self, int) { static_cast<Machine*>(self)->trace.Close(); }, &m);
        }
        if (!settings.recordPath.empty()) {
            if (displays.openRecorder == nullptr) return "ZELMOT_RECORD: this machine cannot record";
            m.recorder_ = displays.openRecorder(settings, m.screen_, error);
            if (!error.empty()) return error;
            if (m.recorder_) {
                m.wayOut_.Add([](void* self, int code) { static_cast<Machine*>(self)->recorder_->Finish(code == 0); },
                              &m);
            }
        }
    }
    if (displays.openScreen != nullptr) {
        m.screenDisplay_ = displays.openScreen(settings, m.screen_, m, m.video_, error);
        if (!error.empty()) return error;
    } else if (settings.video && *settings.video != Video::None) {
        return "ZELMOT_VIDEO: this machine has no display";
    }
    if (m.screenDisplay_) {
        m.wayOut_.Add([](void* self, int code) { static_cast<Machine*>(self)->screenDisplay_->Finish(code == 0); }, &m);
    }
    // A window takes its screen with it: the credits stay on the terminal
    // the program was started from, as they do in the terminal display.
    if (m.video_ == Video::Window && displays.leaveTextScreen != nullptr) {
        m.wayOut_.Add(
            [](void* self, int code) {
                const Machine& m = *static_cast<Machine*>(self);
                if (code == 0) m.displays_.leaveTextScreen(m.settings_, m.screen_);
            },
            &m);
    }
    if (!settings.snapshotDir.empty() && !MakeSnapshotFolder(settings.snapshotDir)) {
        return "ZELMOT_SNAPSHOT_DIR: cannot use \"" + settings.snapshotDir + "\" as a folder";
    }
    // The terminal is the user's again: what was held back for it.
    m.wayOut_.Add(
        [](void* self, int) {
            const Machine& m = *static_cast<Machine*>(self);
            ReleaseMessages();
            if (m.displayLost_) Say("the display went away (" + m.lostWhat_ + ")");
            std::fflush(stdout);
        },
        &m);
    m.clock_.WantRefreshes(m.screenDisplay_ != nullptr || m.recorder_ != nullptr);
    return {};
}

Machine::Machine(const Settings& settings, const Displays& displays)
    : heap(settings.heap),
      settings_(settings),
      displays_(displays),
      clock_(settings.speed, {[](void* self) { static_cast<Machine*>(self)->Refresh(); },
                              [](void* self) { static_cast<Machine*>(self)->CheckSignals(); }, this}),
      script_(settings.keys),
      snapshots_(settings, screen_, console) {
    files.SetDirectory(settings.dir);
    snapshots_.SetPicture(displays.writeSnapshotPicture);
    // The run's last records come before any output is finished: the
    // trace's exit line (Finish), then this.
    if (snapshots_.AtExit()) {
        wayOut_.Add([](void* self, int) { static_cast<Machine*>(self)->snapshots_.Take("exit"); }, this);
    }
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

void Machine::Refresh() {
    ++refreshes_;
    if (screenDisplay_) screenDisplay_->Refresh();
    if (recorder_) recorder_->Refresh();
}

bool Machine::BreakPending() const { return breakPending_ != 0 || PendingCtrlBreak != 0; }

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
    clock_.GraphicsWritten(count);
}

void Machine::TextWritten(std::uint16_t offset, std::uint32_t count) { trace.TextMemory(offset, count); }

void Machine::FileByteRead() {
    clock_.FileByteRead();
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
    clock_.Polled();
    if (script_.HasPolled()) {
        script_.DuePolls(polls_, [this](const KeyEvent& e) { DeliverScripted(e); });
    }
    if (script_.HasTimed()) {
        script_.DueTime(Milliseconds(), [this](const KeyEvent& e) { DeliverScripted(e); });
    }
    snapshots_.AtPoll(polls_);
    const std::uint8_t value = keyboard.Read();
    trace.Poll(polls_, value);
    return value;
}

void Machine::Wait(std::uint16_t milliseconds) {
    trace.Wait(milliseconds);
    clock_.Wait(milliseconds);
}

void Machine::BeforeModeChange() { snapshots_.BeforeModeChange(); }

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
    std::fprintf(stderr, "zelmot: %s\n",
                 ExplainRunError(number, files.LastPath(), settings_.heap, heap.HostRefused()).c_str());
#endif
    Exit(number & 0xFF);
}

// The trace's exit line, then each part of the way out in the order the
// outputs opened.
void Machine::Finish(int code) {
    if (finishing_) return;
    finishing_ = true;
    exitCode_ = code;
    trace.Exit(code);
    wayOut_.Run(code);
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
    // While the machine boots the run has not started: nothing of it to keep.
    if (current_ != this) {
        Say("the display went away (" + what + ")");
        AbandonStartUp(255);
    }
    // Met again on the way out (a library ending with the display gone).
    if (displayLost_) EndAfterDisplayLost();
    displayLost_ = true;
    lostWhat_ = what;
    // In the hold the run is over already: the rest of its way out, after
    // the screen's part under way.
    if (finishing_) {
        wayOut_.Run(exitCode_);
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
