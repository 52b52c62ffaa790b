// The host program: read the settings, power on the virtual PC, run the
// intro on it.
#include <cstdio>
#include <cstdlib>

#include "intro/intro.h"
#include "platform/host/machine/machine.h"

extern char** environ;

int main() {
    vpc::InstallOutOfMemoryHandler();
    vpc::Settings settings;
    if (auto error = vpc::ParseSettings([](const char* name) { return std::getenv(name); }, settings)) {
        std::fprintf(stderr, "zelmot: %s\n", error->message.c_str());
        return 64;
    }
    for (const std::string& name : vpc::UnknownSettings(environ)) {
        std::fprintf(stderr, "zelmot: ignoring unknown setting %s\n", name.c_str());
    }

    vpc::InstallSignalHandlers();

    if (const std::string error = vpc::Machine::Boot(settings); !error.empty()) {
        std::fprintf(stderr, "zelmot: %s\n", error.c_str());
        return 64;
    }
    if (vpc::Machine::Get().video() == vpc::Video::None && !settings.HasScriptedEsc()) {
        std::fprintf(stderr,
                     "zelmot: no display and no scripted Esc (ZELMOT_KEYS=esc@N): nothing can end "
                     "the animation, so this run goes on until it is stopped\n");
    }
    RunIntro();
}
