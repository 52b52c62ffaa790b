#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "platform/host/machine/output_file.h"
#include "platform/host/machine/signals.h"

namespace vpc {

volatile std::sig_atomic_t PendingSignal = 0;
volatile std::sig_atomic_t PendingCtrlBreak = 0;

namespace {

volatile std::sig_atomic_t startUpGuarded = 0;

void OnInterrupt(int) {
    if (startUpGuarded && PendingCtrlBreak) AbandonStartUp(255);
    PendingCtrlBreak = 1;
}
void OnTerminate(int signal) {
    PendingSignal = signal;
    if (startUpGuarded) {
        RemoveTemporaries();
        EndBySignal(signal);
    }
}

// The kernel sends these to a process whose own write met a closed pipe or
// the file size limit; that write then fails (EPIPE, EFBIG) and the output
// it was for reports it.  Sent by anyone else, they end the run.
void OnPipeOrFileSize(int signal, siginfo_t* info, void*) {
    if (info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) return;
    OnTerminate(signal);
}

// A signal the process was started with ignored (nohup) stays ignored.
void InstallHandler(int signal, void (*handler)(int), void (*withInfo)(int, siginfo_t*, void*) = nullptr) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN && handler != OnInterrupt) return;
    action = {};
    if (withInfo != nullptr) {
        action.sa_sigaction = withInfo;
        action.sa_flags = SA_SIGINFO;
    } else {
        action.sa_handler = handler;
    }
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Every signal whose default is to end the process, short of the faults.
constexpr int Terminating[] = {
    SIGTERM,   SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// A library that crashes while the guard is up (SDL on a desktop it cannot
// handle) takes no temporary file with it.
constexpr int Faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction savedFaults[std::size(Faults)];

void OnFaultInStartUp(int signal, siginfo_t* info, void*) {
    RemoveTemporaries();
    for (std::size_t i = 0; i < std::size(Faults); ++i) {
        if (Faults[i] == signal) sigaction(signal, &savedFaults[i], nullptr);
    }
    // A fault comes back by itself when the handler returns; a signal sent
    // is sent again.
    if (signal == SIGABRT || info == nullptr || info->si_code <= 0) raise(signal);
}

}  // namespace

void EndBySignal(int signal) {
#ifndef __EMSCRIPTEN__
    if (signal == SIGQUIT || signal == SIGXCPU || signal == SIGXFSZ) {
        rlimit core{};
        if (getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = 0;
            setrlimit(RLIMIT_CORE, &core);
        }
    }
#endif
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

void InstallSignalHandlers() {
    InstallHandler(SIGINT, OnInterrupt);
    for (const int signal : Terminating) InstallHandler(signal, OnTerminate);
#if defined(SIGRTMIN) && !defined(__EMSCRIPTEN__)
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) InstallHandler(signal, OnTerminate);
#endif
    InstallHandler(SIGPIPE, nullptr, OnPipeOrFileSize);
    InstallHandler(SIGXFSZ, nullptr, OnPipeOrFileSize);
}

void GuardStartUp(bool on) {
    if (on == (startUpGuarded != 0)) return;
    if (on) {
        for (std::size_t i = 0; i < std::size(Faults); ++i) {
            struct sigaction action {};
            action.sa_sigaction = OnFaultInStartUp;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_SIGINFO | SA_NODEFER;
            sigaction(Faults[i], &action, &savedFaults[i]);
        }
    } else {
        for (std::size_t i = 0; i < std::size(Faults); ++i) sigaction(Faults[i], &savedFaults[i], nullptr);
    }
    startUpGuarded = on ? 1 : 0;
}

bool StartUpGuarded() { return startUpGuarded != 0; }

void AbandonStartUp(int code) {
    RemoveTemporaries();
    _exit(code);
}

}  // namespace vpc
