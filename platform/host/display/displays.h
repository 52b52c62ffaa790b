// The displays this build has, behind OpenScreen and OpenRecorder.
#pragma once

#include <memory>
#include <string>

#include "platform/host/display/display.h"

namespace vpc {

// Each optional part has its real back-end and a null one beside it
// (*_none.cpp); the build links the one it can.  Whether it is the real one:
extern const bool WindowBuilt;  // SDL2
extern const bool GifBuilt;     // giflib

// A window (SDL2).  nullptr, with why, when none can be opened.
std::unique_ptr<Display> OpenWindow(const Settings& settings, const Screen& screen, HostInput& input, std::string& why);

// The controlling terminal, /dev/tty.  nullptr, with why, when there is none.
std::unique_ptr<Display> OpenTerminal(const Settings& settings, const Screen& screen, HostInput& input,
                                      std::string& why);
// A terminal that this process may draw on now (in its foreground).
bool TerminalAttached();
// Whether the terminal named by TERM can show colours; why not, if not.
bool TerminalCanShow(std::string& why);

// An animated GIF of what the display shows.  nullptr, with error, when the
// file cannot be written (or this build cannot record).  Finish completes it and puts it in place under
// its name; a recorder dropped unfinished leaves nothing, and a failed write
// is reported once and stops it (an old file of that name stays as it was).
std::unique_ptr<Display> OpenGifRecorder(const std::string& path, const Screen& screen, std::string& error);

}  // namespace vpc
