// The host program: read the command line and the settings, power on the
// virtual PC, run the intro on it.  The arguments are the virtual PC's; the
// intro itself reads none.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hostfiles/system.h"

#include "hostfiles/system.h"
#include "intro/intro.h"
#include "platform/host/display/display.h"
#include "platform/host/display/displays.h"
#include "platform/host/display/picture_file.h"
#include "platform/host/machine/config_file.h"
#include "platform/host/machine/font_rom.h"
#include "platform/host/machine/machine.h"
#include "platform/host/machine/messages.h"
#include "platform/host/machine/out_of_memory.h"
#include "platform/host/machine/signals.h"
#include "platform/host/main.h"

namespace {

void PrintVersion() {
    struct Part {
        bool built;
        const char* name;
        const char* lacking;  // what the build did not find
    };
    const Part parts[] = {
        {true, "terminal", ""},
        {vpc::WindowBuilt, "window", "SDL2"},
        {vpc::GifBuilt, "GIF recording", "giflib"},
        {vpc::PngBuilt, "PNG snapshots", "libpng"},
        {vpc::TextFont(16) != nullptr, "VGA fonts", "the console fonts"},
    };
    std::string with, without;
    for (const Part& p : parts) {
        std::string& list = p.built ? with : without;
        if (!list.empty()) list += ", ";
        list += p.name;
        if (!p.built) list += std::string(" (no ") + p.lacking + ")";
    }
    std::printf("zelmot %s\nbuilt with: %s\n", ZELMOT_VERSION, with.c_str());
    if (!without.empty()) std::printf("built without: %s\n", without.c_str());
}

}  // namespace

int ZelmotMain(int argc, char** argv, char** environment) {
    vpc::InstallOutOfMemoryHandler();
    vpc::CommandLine line;
    if (std::string error; !vpc::ParseCommandLine(argc, argv, line, error)) {
        std::fprintf(stderr, "zelmot: %s\n", error.c_str());
        return 64;
    }
    if (line.help) {
        std::fputs(vpc::UsageText().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        PrintVersion();
        return 0;
    }

    // Read from the environment as the host gave it (UTF-8 on Windows too).
    static char** variables;
    variables = environment;
    const vpc::Environment env = [](const char* name) -> const char* {
        const std::size_t length = std::strlen(name);
        for (char** v = variables; *v != nullptr; ++v) {
            if (std::strncmp(*v, name, length) == 0 && (*v)[length] == '=') return *v + length + 1;
        }
        return nullptr;
    };
    if (line.writeConfig) return vpc::WriteConfigFile(line, env);
    vpc::Settings settings;
    vpc::ConfigFile config;
    if (const std::string error = vpc::ReadSettings(line, env, config, settings); !error.empty()) {
        std::fprintf(stderr, "zelmot: %s\n", error.c_str());
        return 64;
    }
    vpc::SetMessageTerms(line, config);
    if (!settings.dir.empty() && hostfiles::system::Look(settings.dir).kind != hostfiles::system::Kind::Folder) {
        std::fprintf(stderr, "zelmot: %s\n",
                     vpc::InOptionTerms("ZELMOT_DIR: \"" + settings.dir + "\" is not a folder", line, &config).c_str());
        return 64;
    }
    for (const std::string& name : vpc::UnknownSettings(environment)) {
        std::fprintf(stderr, "zelmot: ignoring unknown setting %s\n", name.c_str());
    }

    vpc::InstallSignalHandlers();

    if (const std::string error = vpc::Machine::Boot(settings, vpc::HostDisplays()); !error.empty()) {
        std::fprintf(stderr, "zelmot: %s\n", vpc::InOptionTerms(error, line, &config).c_str());
        return 64;
    }
    // A Ctrl-Break at the start ends the run at its first console output.
    const bool breakAtStart = std::any_of(settings.keys.begin(), settings.keys.end(), [](const vpc::KeyEvent& k) {
        return k.kind == vpc::KeyEvent::Kind::CtrlBreak && k.when == vpc::KeyEvent::When::Start;
    });
    if (vpc::Machine::Get().video() == vpc::Video::None && !settings.HasScriptedEsc() && !breakAtStart) {
        std::fprintf(stderr,
                     "zelmot: no display and no scripted Esc (--keys=esc@N or ZELMOT_KEYS=esc@N): "
                     "nothing can end the animation, so this run goes on until it is stopped\n");
    }
    RunIntro();
}
