// The user's config file: read before a run, written by --write-config.
#pragma once

#include <string>

#include "platform/host/machine/settings.h"

namespace vpc {

// Every setting a run has, from the command line, the environment and the
// config file (--config's, else the user's, when there is one), with the
// defaults of place filled in.  Empty, or one line saying what is wrong.
std::string ReadSettings(const CommandLine& line, const Environment& env, ConfigFile& config, Settings& out);

// --write-config: the config file with every setting at its default,
// never over a file that is there.  The exit code: 0, or 64 after one line
// on standard error.
int WriteConfigFile(const CommandLine& line, const Environment& env);

}  // namespace vpc
