// Plain values a signal handler may read, and only async-signal-safe calls.
#include "platform/host/display/terminal_restore.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>

namespace vpc {

namespace {

volatile std::sig_atomic_t EmergencyFd = -1;
termios EmergencyModes{};
constexpr int FatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction SavedFatal[std::size(FatalSignals)];
std::terminate_handler SavedTerminate = nullptr;

void RestoreInAHurry() {
    const int fd = EmergencyFd;
    if (fd < 0) return;
    EmergencyFd = -1;
    char bytes[sizeof TerminalLeaveSequence + 1];
    bytes[0] = TerminalCancel;
    std::memcpy(bytes + 1, TerminalLeaveSequence, sizeof TerminalLeaveSequence);
    tcflush(fd, TCOFLUSH);                      // pictures still queued would hold the way back up
    (void)!write(fd, bytes, sizeof bytes - 1);  // the descriptor never blocks
    tcsetattr(fd, TCSANOW, &EmergencyModes);
}

void OnFatal(int signal, siginfo_t* info, void*) {
    RestoreInAHurry();
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
        if (FatalSignals[i] == signal) sigaction(signal, &SavedFatal[i], nullptr);
    }
    // A fault comes back by itself when the handler returns (to whoever
    // handled it before); an abort or a signal sent is sent again.
    if (signal == SIGABRT || info == nullptr || info->si_code <= 0) raise(signal);
}

[[noreturn]] void OnTerminate() {
    RestoreInAHurry();
    if (SavedTerminate != nullptr) SavedTerminate();
    std::abort();
}

}  // namespace

void CatchTerminalEmergencies() {
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
        struct sigaction action {};
        action.sa_sigaction = OnFatal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
        sigaction(FatalSignals[i], &action, &SavedFatal[i]);
    }
    SavedTerminate = std::set_terminate(OnTerminate);
}

void ReleaseTerminalEmergencies() {
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) sigaction(FatalSignals[i], &SavedFatal[i], nullptr);
    std::set_terminate(SavedTerminate);
}

void ArmTerminalRestore(int fd, const termios& modes) {
    EmergencyModes = modes;
    EmergencyFd = fd;
}

void DisarmTerminalRestore() { EmergencyFd = -1; }

}  // namespace vpc
