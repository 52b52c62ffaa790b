// Where the program and its user keep things: the folder that holds the
// running program, the user's config file and pictures folder.
#pragma once

#include <string>

#include "platform/host/machine/settings.h"

namespace vpc {

// The folder that holds the running program, without a trailing slash;
// empty when the host cannot say.  Each host gives its own
// (program_folder_posix.cpp, program_folder_win32.cpp).
std::string ProgramFolder();

// $XDG_CONFIG_HOME/zelmot/zelmot.conf, else ~/.config/zelmot/zelmot.conf
// (on Windows %APPDATA%/zelmot/zelmot.conf);
// empty without a home.
std::string DefaultConfigPath(const Environment& env);

// The user's pictures folder as xdg-user-dir tells it (user-dirs.dirs,
// else XDG_PICTURES_DIR), else ~/Pictures (on Windows %USERPROFILE%/Pictures);
// empty without a home.
std::string PicturesFolder(const Environment& env);

// How a user of this host makes the file `name` writable again: the
// command, for a help line.
std::string MakeWritableHint(const std::string& name);

// The defaults that depend on where the program and its user are: the
// machine's current directory (the program's folder), the capture folder
// (zelmot/ in the user's pictures folder) and the window's state file
// (window-state beside the config file), for those not set.
void FillPlaceDefaults(const Environment& env, Settings& settings);

}  // namespace vpc
