// The terminal given back where no destructor runs: a fatal signal or
// std::terminate restores the modes the run found and the normal screen.
#pragma once

#include <termios.h>

namespace vpc {

// Back to the normal screen with the cursor, wrap and colours as they were.
inline constexpr char TerminalLeaveSequence[] = "\x1b[0m\x1b[0 q\x1b[?7h\x1b[?25h\x1b[?1049l";
// Ends an escape sequence that a dropped picture left unfinished.
inline constexpr char TerminalCancel = '\x18';

// From now on a fatal signal or std::terminate restores `modes` on `fd`.
void CatchTerminalEmergencies();
// The handlers found before, back in place.
void ReleaseTerminalEmergencies();

// What an emergency restores, while the program's screen is shown.
void ArmTerminalRestore(int fd, const termios& modes);
// The terminal is restored already (or given back): nothing to do in a hurry.
void DisarmTerminalRestore();

}  // namespace vpc
