// The virtual PC's settings, read from ZELMOT_* environment variables and
// from the host program's command line (--NAME=VALUE, the option winning).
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
    std::string captureDir = "capture";  // the window's screenshots and recordings
    std::string dir;                     // the machine's current directory; empty: the host's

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
    std::vector<std::pair<std::string, std::string>> options;  // variable, value; the last one given wins

    const std::string* Find(std::string_view variable) const;
};

// False with a one-line message naming the argument when one is unknown,
// lacks its value or is not an option at all.
bool ParseCommandLine(int argc, char* const* argv, CommandLine& out, std::string& error);

// Reads every setting, each from its option when given, else from its
// variable; the first malformed one is reported under the name it was given by.
std::optional<SettingsError> ParseSettings(const CommandLine& line, const Environment& env, Settings& out);
std::optional<SettingsError> ParseSettings(const Environment& env, Settings& out);

// A message about settings, with the variables given as options named as
// the options (ZELMOT_TRACE: ... -> --trace: ...).
std::string InOptionTerms(const std::string& message, const CommandLine& line);

// The text of --help.
std::string UsageText();

// ZELMOT_* names the program does not know (typos are easy to miss).
std::vector<std::string> UnknownSettings(char** environ);

}  // namespace vpc
