// When the host has no memory left for the program (not for the program's
// heap, which is run-time error 203): the run ends with one line and exit
// code 71, its outputs completed from the memory held back at boot.
#pragma once

namespace vpc {

inline constexpr int HostOutOfMemoryExit = 71;

// A host allocation that fails ends the run in order.
void InstallOutOfMemoryHandler();

// While the machine boots a full host throws std::bad_alloc, so that Boot
// undoes what it made before the run ends.
void SetBooting(bool booting);

// The line, written without allocating.
void SayOutOfMemory();

// The last resort: nothing more can be had, and no destructor runs.
[[noreturn]] void EndOutOfMemory();

}  // namespace vpc
