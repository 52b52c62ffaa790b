// The console's events on Windows, in the place of signals: Ctrl-C and
// Ctrl-Break as the PC's Ctrl-Break; closing the console, logging off and
// shutting down as SIGTERM would be on Linux, ending the run in order.
// Windows calls the handler on a thread of its own while the machine runs.
#include <windows.h>

#include <csignal>
#include <cstdlib>

#include "platform/host/machine/signals.h"
#include "platform/host/machine/output_file.h"
#include "platform/host/machine/wake_win32.h"

namespace vpc {

volatile std::sig_atomic_t PendingSignal = 0;
volatile std::sig_atomic_t PendingCtrlBreak = 0;

namespace {

volatile std::sig_atomic_t startUpGuarded = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (startUpGuarded && PendingCtrlBreak) AbandonStartUp(255);
            PendingCtrlBreak = 1;
            SetEvent(WakeEvent());
            return TRUE;
        default:
            PendingSignal = SIGTERM;
            if (startUpGuarded) {
                RemoveTemporaries();
                std::_Exit(128 + SIGTERM);
            }
            SetEvent(WakeEvent());
            // Windows ends the process when this returns: the machine's
            // thread finishes the run meanwhile and ends it first.
            Sleep(5000);
            return TRUE;
    }
}

}  // namespace

[[noreturn]] void EndBySignal(int signal) { std::_Exit(128 + signal); }

void InstallSignalHandlers() {
    WakeEvent();
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER savedFilter = nullptr;

// A fault while the guard is up takes no temporary file with it; Windows
// then ends the program as it would have.
LONG WINAPI OnFaultInStartUp(EXCEPTION_POINTERS*) {
    RemoveTemporaries();
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void GuardStartUp(bool on) {
    if (on == (startUpGuarded != 0)) return;
    if (on) {
        savedFilter = SetUnhandledExceptionFilter(OnFaultInStartUp);
    } else {
        SetUnhandledExceptionFilter(savedFilter);
    }
    startUpGuarded = on ? 1 : 0;
}
bool StartUpGuarded() { return startUpGuarded != 0; }

void AbandonStartUp(int code) {
    RemoveTemporaries();
    std::_Exit(code);
}

}  // namespace vpc
