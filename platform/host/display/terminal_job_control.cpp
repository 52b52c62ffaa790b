/*
 * Notes stop and continue signals in flags and leaves the acting on them to ordinary code. Between
 * Catch and Release a caller polls StopPending, takes the signal with TakeStop and hands it to
 * StopNow. The flags belong to the file, so all objects share them.
 */
#include "platform/host/display/terminal_job_control.h"

#include <unistd.h>

namespace vpc {

namespace {

// Of a type that a handler may write while the program reads it.
volatile std::sig_atomic_t StopSignal = 0;
volatile std::sig_atomic_t Continued = 0;
void OnStop(int signal) { StopSignal = signal; }
void OnContinue(int) { Continued = 1; }

}  // namespace

void CatchSignal(int signal, void (*handler)(int), int flags, struct sigaction* saved) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, saved);
}

// False as well when fd is no terminal: tcgetpgrp then gives -1, which is no process group.
bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

void TerminalJobControl::Catch() {
    // Without SA_RESTART: a sleep wakes up, and the stop is acted on at
    // the next refresh.
    CatchSignal(SIGTSTP, OnStop, 0, &savedStop_[0]);
    CatchSignal(SIGTTIN, OnStop, 0, &savedStop_[1]);
    CatchSignal(SIGTTOU, OnStop, 0, &savedStop_[2]);
    CatchSignal(SIGCONT, OnContinue, 0, &savedContinue_);
    StopSignal = 0;
    Continued = 0;
}

void TerminalJobControl::Release() {
    sigaction(SIGTSTP, &savedStop_[0], nullptr);
    sigaction(SIGTTIN, &savedStop_[1], nullptr);
    sigaction(SIGTTOU, &savedStop_[2], nullptr);
    sigaction(SIGCONT, &savedContinue_, nullptr);
}

int TerminalJobControl::StopPending() { return StopSignal; }

void TerminalJobControl::AskStop() { StopSignal = SIGTSTP; }

bool TerminalJobControl::TakeContinued() {
    if (!Continued) return false;
    Continued = 0;
    return true;
}

int TerminalJobControl::TakeStop() {
    const int signal = StopSignal;
    StopSignal = 0;
    return signal;
}

void TerminalJobControl::StopNow(int signal) {
    struct sigaction standard {
    }, ours{};
    // With OnStop in place, raise would only note the signal again; the default action is what
    // stops the process.
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, &ours);
    raise(signal);  // returns once continued
    sigaction(signal, &ours, nullptr);
}

}  // namespace vpc
