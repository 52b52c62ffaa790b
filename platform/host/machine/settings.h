// The virtual PC's settings, read from ZELMOT_* environment variables.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vpc {

enum class Video { Window, Terminal, None };
enum class Speed { Period, Max };
enum class Aspect { FourThree, Square };
// Whether a window keeps showing the last screen after the run has ended.
enum class Hold { Auto, Key, Off };

struct KeyEvent {
    enum class Kind { Scan, CtrlBreak };
    enum class When { Start, Poll, Milliseconds };
    Kind kind = Kind::Scan;
    std::uint8_t code = 0;  // the byte for Kind::Scan
    When when = When::Start;
    std::uint64_t at = 0;   // poll number or milliseconds
};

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

// Reads every setting; the first malformed one is reported.
std::optional<SettingsError> ParseSettings(const Environment& env, Settings& out);

// ZELMOT_* names the program does not know (typos are easy to miss).
std::vector<std::string> UnknownSettings(char** environ);

}  // namespace vpc
