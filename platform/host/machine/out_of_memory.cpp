/*
 * Chooses by stage what a failed operator new does: throw during boot, free the reserve and retry
 * on the way out, or end the run. The flags are process-wide.
 */
#include "platform/host/machine/out_of_memory.h"

#include <cstdlib>
#include <new>

#include "platform/host/machine/heap.h"
#include "platform/host/machine/machine.h"
#include "platform/host/machine/output_file.h"
#include "platform/host/machine/standard_error.h"

namespace vpc {

namespace {

bool booting = false;
bool outOfMemory = false;

void OnHostOutOfMemory() {
    // Boot undoes what it made, then ends the run.
    if (booting) throw std::bad_alloc();
    // Returning makes operator new try again; once the reserve is gone, the next failure ends the
    // process below.
    if (Machine::Booted() && Machine::Get().Finishing()) {
        // The way out takes what is held back for it.
        if (ReleaseHostMemory()) return;
    } else if (Machine::Booted() && !outOfMemory) {
        // Set first, so that another failure before Finish has begun does not enter
        // OutOfHostMemory again.
        outOfMemory = true;
        ReleaseHostMemory();
        Machine::Get().OutOfHostMemory();
    }
    EndOutOfMemory();
}

}  // namespace

void InstallOutOfMemoryHandler() { std::set_new_handler(OnHostOutOfMemory); }

void SetBooting(bool on) { booting = on; }

void SayOutOfMemory() {
    // Fixed text, so building the line needs no memory.
    static const char line[] = "zelmot: the host has no memory left for the program: the run ends (exit code 71)\n";
    WriteStandardError(line, sizeof line - 1);
}

void EndOutOfMemory() {
    // _Exit runs no destructors or atexit handlers, so temporaries must go first.
    RemoveTemporaries();
    SayOutOfMemory();
    std::_Exit(HostOutOfMemoryExit);
}

}  // namespace vpc
