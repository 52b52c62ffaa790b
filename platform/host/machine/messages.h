// The program's own lines on standard error ("zelmot: ..."): each names the
// settings as the user gave them (--trace or ZELMOT_TRACE), and none is
// lost on a screen the user never sees: while the terminal display has the
// terminal, they are held and printed once the terminal is the user's again.
#pragma once

#include <string>

#include "platform/host/machine/settings.h"

namespace vpc {

// How the user gave the settings, for the names in the lines.
void SetMessageTerms(const CommandLine& line, const ConfigFile& config = {});

// One line, "zelmot: " and text, with the settings named as given.
void Say(const std::string& text);

// While a display draws on the terminal standard error goes to, lines are
// kept back; Release prints them, then lets new ones through again.
void HoldMessages();
void ReleaseMessages();

}  // namespace vpc
