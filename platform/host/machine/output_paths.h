// The checks on where a run will write, made before anything is opened: each
// output can be made, and none of them is the program's asset file or
// another output (by the files themselves, not their names: links, "./",
// the case on a file system that ignores it).
#pragma once

#include <string>

#include "platform/host/machine/settings.h"

namespace vpc {

// The asset file the intro opens: "zelmot.exe" in the machine's current directory.
std::string AssetPath(const Settings& settings);

// Empty, or one line naming the setting that cannot be honoured.
std::string CheckOutputs(const Settings& settings);

// The snapshot folder, made if missing (only its last part).
bool MakeSnapshotFolder(const std::string& path);

}  // namespace vpc
