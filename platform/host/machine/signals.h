// The host's signals (signals_posix.cpp).  SIGINT becomes Ctrl-Break; every
// other signal whose default is to end the process (SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGALRM, ...) ends the run at the machine's next call,
// its outputs completed and the terminal restored.  SIGPIPE and SIGXFSZ do
// so only when another process sends them: caused by a write of this one,
// they make that write fail instead.  Signals ignored at the start (nohup)
// stay ignored.  Without SA_RESTART, so sleeps wake up to act.
#pragma once

#include <csignal>

namespace vpc {

// Set by the handlers, for the machine to act on.
extern volatile std::sig_atomic_t PendingSignal;
extern volatile std::sig_atomic_t PendingCtrlBreak;

void InstallSignalHandlers();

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

// The run was finished in order: the signal ends the process as it would
// have (without a core image of that).
[[noreturn]] void EndBySignal(int signal);

}  // namespace vpc
