// The virtual PC's settings, read from the host program's command line
// (--NAME=VALUE), ZELMOT_* environment variables and a config file (NAME =
// VALUE lines), in that order of precedence.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shared/script_grammar.h"

namespace vpc {

enum class Video { Window, Terminal, None };
enum class Speed { Period, Max };
enum class Aspect { FourThree, Square };
// Whether a window keeps showing the last screen after the run has ended.
enum class Hold { Auto, Key, Off };
// The colours the terminal display sends: the 16 of the ANSI codes, the
// 256 of xterm's palette (its cube and grey ramp), or 24-bit.
enum class TerminalColours { Sixteen, Palette256, Direct };

// A scripted key, in the grammar every layer shares.
using KeyEvent = script::Key<std::uint64_t>;

struct Settings {
    std::optional<Video> video;  // unset: the best display available
    Speed speed = Speed::Period;
    std::vector<KeyEvent> keys;
    std::uint32_t heap = 524288;
    std::uint8_t bootMode = 0x03;
    std::uint8_t bootAttribute = 0x07;
    std::string tracePath;
    std::string snapshotDir;
    std::vector<std::uint64_t> snapshotFrames;  // sorted, unique
    bool snapshotModes = false;
    bool snapshotExit = false;
    Aspect aspect = Aspect::FourThree;
    std::string recordPath;
    Hold hold = Hold::Auto;
    std::string captureDir;                  // the window's screenshots and recordings; empty: ./capture
    std::string dir;                         // the machine's current directory; empty: the host's
    std::optional<TerminalColours> colours;  // unset: what the terminal says it has
    bool fullscreen = false;                 // the window opens full screen
    unsigned scale = 0;                      // the window's first size in 320 x 240 (or 200); 0: as last time, else 3
    // Where the window keeps its last size and place (empty: nowhere);
    // read and written only when the size was not asked for.
    std::string windowStatePath;
    // How long a desktop has to answer before a window is given up.  A
    // loaded machine's X server may take over a second; one that has not
    // answered in five is taken to be stalled.  (A signal ends a run at any
    // time of the wait.)
    int desktopWaitMs = 5000;

    bool HasScriptedEsc() const;
};

struct SettingsError {
    std::string variable;
    std::string message;  // one line, naming the variable
};

using Environment = std::function<const char*(const char*)>;

// What --help says of one setting.
struct SettingInfo {
    const char* variable;  // ZELMOT_SNAPSHOT_DIR; the option is --snapshot-dir
    const char* value;     // what follows the '=' in the usage text
    const char* about;     // what it sets, and its values
    const char* fallback;  // the default
    const char* initial;   // the default as a value a config file may give; nullptr: none
};

// Every setting, in the order the usage text lists them.
const std::vector<SettingInfo>& KnownSettings();

// ZELMOT_SNAPSHOT_DIR -> snapshot-dir
std::string OptionName(std::string_view variable);

// The host program's arguments: a --NAME=VALUE (or --NAME VALUE) for every
// setting, -h/--help and --version.  The intro itself reads none.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool writeConfig = false;
    std::optional<std::string> config;                         // --config FILE
    std::vector<std::pair<std::string, std::string>> options;  // variable, value; the last one given wins

    const std::string* Find(std::string_view variable) const;
};

// False with a one-line message naming the argument when one is unknown,
// lacks its value or is not an option at all.
bool ParseCommandLine(int argc, char* const* argv, CommandLine& out, std::string& error);

// The settings of a config file: NAME = VALUE lines, NAME as the option is
// named without its dashes; blank lines and lines starting with # are left
// out.  The last line for a setting wins.
struct ConfigFile {
    struct Entry {
        std::string variable;  // ZELMOT_VIDEO for "video = ..."
        std::string value;
        unsigned line = 0;
        bool used = false;  // no option or variable stood in its way
    };
    std::string path;
    std::vector<Entry> entries;

    const Entry* Find(std::string_view variable) const;
    Entry* Find(std::string_view variable);
    // "FILE:3", and "video (FILE:3)", for messages
    std::string Place(const Entry& entry) const;
    std::string Name(const Entry& entry) const;
};

// False with a message naming the file and the line when a line is not a
// setting.
bool ParseConfigText(std::string_view text, ConfigFile& out, std::string& error);

// The text of a config file with every setting commented out at its
// default, each with what it sets.
std::string ConfigFileText();

// Reads every setting, each from its option when given, else from its
// variable, else from the config file; the first malformed one is reported
// under the name it was given by (for the file, with its place there).
std::optional<SettingsError> ParseSettings(const CommandLine& line, const Environment& env, ConfigFile* config,
                                           Settings& out);
std::optional<SettingsError> ParseSettings(const CommandLine& line, const Environment& env, Settings& out);
std::optional<SettingsError> ParseSettings(const Environment& env, Settings& out);

// A message about settings, with the variables named as they were given:
// options as the options (ZELMOT_TRACE: ... -> --trace: ...), the config
// file's with their place in it.
std::string InOptionTerms(const std::string& message, const CommandLine& line, const ConfigFile* config = nullptr);

// Text with control characters and bytes that are not UTF-8 shown as \xNN,
// for messages that quote what a user wrote.
std::string Printable(std::string_view text);

// The text of --help.
std::string UsageText();

// Each exit code and what it means, as --help lists them.
std::vector<std::pair<int, std::string>> ExitCodeList();

// ZELMOT_* names the program does not know (typos are easy to miss).
std::vector<std::string> UnknownSettings(char** variables);

}  // namespace vpc
