// Job control on the terminal: the stop signals (Ctrl-Z, a read or write
// from the background) and the continue, caught so that the terminal is
// given back before the program stops and taken again once it may be.
#pragma once

#include <csignal>

namespace vpc {

// Installs `handler` for `signal`, keeping the one found in `saved`.
void CatchSignal(int signal, void (*handler)(int), int flags, struct sigaction* saved);

// Whether the process group of the program holds the terminal on `fd`.
bool InForeground(int fd);

class TerminalJobControl {
public:
    // From now on the stop signals and SIGCONT are only noted.
    void Catch();
    // The handlers found before, back in place.
    void Release();

    // SIGTSTP, SIGTTIN or SIGTTOU to act on, else 0.
    static int StopPending();
    // Ctrl-Z read as a key, as the terminal's own would send SIGTSTP.
    static void AskStop();
    // The pending stop signal, no longer pending.
    static int TakeStop();
    // Stopped and continued since the last call.
    static bool TakeContinued();
    // Stops the program as `signal` would have stopped it; returns once
    // continued.
    static void StopNow(int signal);

private:
    struct sigaction savedStop_[3]{}, savedContinue_{};
};

}  // namespace vpc
