#include "platform/host/machine/settings.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/host/machine/vga.h"

namespace vpc {

namespace {

template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end;
}

bool ParseHexByte(std::string_view text, std::uint8_t& value) {
    if (text.size() > 2 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) {
        text.remove_prefix(2);
    }
    unsigned parsed = 0;
    if (text.empty() || text.size() > 2 || !ParseNumber(text, parsed, 16)) return false;
    value = static_cast<std::uint8_t>(parsed);
    return true;
}

script::Span SpanOf(std::string_view text) { return {text.data(), text.data() + text.size()}; }

}  // namespace

bool Settings::HasScriptedEsc() const {
    return std::any_of(keys.begin(), keys.end(), [](const KeyEvent& k) {
        return k.kind == KeyEvent::Kind::Scan && k.code == 0x01;
    });
}

namespace {

// Reads one setting's value; false when it is malformed.
using Reader = bool (*)(std::string_view value, Settings& out);

struct Setting {
    SettingInfo info;
    Reader read;
    const char* expected;  // what a malformed value is told
};

bool ReadName(std::string_view value, std::string& out) {
    if (value.empty()) return false;
    out = std::string(value);
    return true;
}

// The one table of settings: the variables, the options, the parsing and
// the usage text all come from it.
const Setting Table[] = {
    {{"ZELMOT_VIDEO", "WHERE", "Where the screen is shown: window, terminal or none.",
      "window when this build has SDL2 and a desktop is reachable, else terminal when one is "
      "attached, else none"},
     [](std::string_view v, Settings& out) {
         if (v == "window") out.video = Video::Window;
         else if (v == "terminal") out.video = Video::Terminal;
         else if (v == "none") out.video = Video::None;
         else return false;
         return true;
     },
     "window, terminal or none"},
    {{"ZELMOT_SPEED", "SPEED",
      "period: as fast as the PC the intro was made for (a screen of graphics memory costs 1/70 s, "
      "a file byte 50 us); max: as fast as this host goes.",
      "period"},
     [](std::string_view v, Settings& out) {
         if (v == "period") out.speed = Speed::Period;
         else if (v == "max") out.speed = Speed::Max;
         else return false;
         return true;
     },
     "period or max"},
    {{"ZELMOT_KEYS", "LIST",
      "Keys pressed by script, a comma-separated list of KEY@WHEN. KEY: esc, esc-up, 0xHH (a scan code) or ctrl-break; WHEN: start, "
      "N (seen in frame N) or Nms (milliseconds after power-on).",
      "none"},
     [](std::string_view v, Settings& out) {
         return script::ParseKeys<std::uint64_t>(SpanOf(v), [&out](const KeyEvent& key) {
             out.keys.push_back(key);
             return true;
         });
     },
     "comma-separated KEY@WHEN, KEY one of esc, esc-up, 0xHH, ctrl-break, "
     "WHEN one of start, a frame number N >= 1, or Nms"},
    {{"ZELMOT_HEAP", "BYTES", "The machine's free heap.", "524288"},
     [](std::string_view v, Settings& out) { return ParseNumber(v, out.heap); },
     "a number of bytes, 0 to 4294967295"},
    {{"ZELMOT_BOOT_MODE", "HEX", "The video mode the machine is found in: 00-07 or 0D-13.", "03"},
     [](std::string_view v, Settings& out) { return ParseHexByte(v, out.bootMode) && IsKnownMode(out.bootMode); },
     "a video mode in hex: 00-07 (text and CGA) or 0D-13 (EGA and VGA graphics)"},
    {{"ZELMOT_BOOT_ATTR", "HEX", "The attribute of the blank screen it is found with.", "07"},
     [](std::string_view v, Settings& out) { return ParseHexByte(v, out.bootAttribute); },
     "a text attribute in hex, 00 to FF"},
    {{"ZELMOT_TRACE", "FILE", "Write every operation of the run to FILE, one JSON object a line.", "off"},
     [](std::string_view v, Settings& out) { return ReadName(v, out.tracePath); },
     "a file name"},
    {{"ZELMOT_SNAPSHOT_DIR", "DIR", "The folder snapshots are written to (made when missing).", "none"},
     [](std::string_view v, Settings& out) { return ReadName(v, out.snapshotDir); },
     "a folder"},
    {{"ZELMOT_SNAPSHOT_AT", "POINTS",
      "When to take snapshots, comma-separated: N (frame N), mode (before every mode change), "
      "exit. Needs a snapshot folder.",
      "none"},
     [](std::string_view v, Settings& out) {
         using Point = script::Point<std::uint64_t>;
         const bool ok = script::ParsePoints<std::uint64_t>(SpanOf(v), [&out](const Point& point) {
             if (point.kind == Point::Kind::Mode) out.snapshotModes = true;
             else if (point.kind == Point::Kind::Exit) out.snapshotExit = true;
             else out.snapshotFrames.push_back(point.frame);
             return true;
         });
         if (!ok) return false;
         std::sort(out.snapshotFrames.begin(), out.snapshotFrames.end());
         out.snapshotFrames.erase(std::unique(out.snapshotFrames.begin(), out.snapshotFrames.end()),
                                  out.snapshotFrames.end());
         return true;
     },
     "comma-separated frame numbers N >= 1, mode, exit"},
    {{"ZELMOT_ASPECT", "SHAPE", "The window's shape: 4:3 (as a CRT showed it) or square (square pixels).",
      "4:3"},
     [](std::string_view v, Settings& out) {
         if (v == "4:3") out.aspect = Aspect::FourThree;
         else if (v == "square") out.aspect = Aspect::Square;
         else return false;
         return true;
     },
     "4:3 or square"},
    {{"ZELMOT_RECORD", "FILE.gif", "Record what the display shows as an animated GIF.", "off"},
     [](std::string_view v, Settings& out) { return ReadName(v, out.recordPath); },
     "a .gif file name"},
    {{"ZELMOT_HOLD", "WHEN",
      "Whether the window keeps showing the last screen after the run: auto, key or off.", "auto"},
     [](std::string_view v, Settings& out) {
         if (v == "auto") out.hold = Hold::Auto;
         else if (v == "key") out.hold = Hold::Key;
         else if (v == "off") out.hold = Hold::Off;
         else return false;
         return true;
     },
     "auto, key or off"},
    {{"ZELMOT_CAPTURE_DIR", "DIR", "The folder for screenshots and recordings made from the window.",
      "capture"},
     [](std::string_view v, Settings& out) { return ReadName(v, out.captureDir); },
     "a folder"},
    {{"ZELMOT_DIR", "DIR", "The machine's current directory, where it looks for zelmot.exe.",
      "the current directory"},
     [](std::string_view v, Settings& out) { return ReadName(v, out.dir); },
     "a folder"},
};

constexpr std::string_view Prefix = "ZELMOT_";

bool IsNameCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The name a setting was given by, for messages.
std::string GivenName(const char* variable, bool asOption) {
    return asOption ? "--" + OptionName(variable) : std::string(variable);
}

// Words filled into lines of at most Width columns, each indented.
void Wrap(std::string& out, std::string_view text, std::size_t indent) {
    constexpr std::size_t Width = 79;
    std::size_t column = 0;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (word.empty()) continue;
        if (column > indent && column + 1 + word.size() > Width) {
            out += '\n';
            column = 0;
        }
        if (column == 0) {
            out.append(indent, ' ');
            column = indent;
        } else {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    out += '\n';
}

}  // namespace

const std::vector<SettingInfo>& KnownSettings() {
    static const std::vector<SettingInfo> infos = [] {
        std::vector<SettingInfo> list;
        for (const Setting& row : Table) list.push_back(row.info);
        return list;
    }();
    return infos;
}

std::string OptionName(std::string_view variable) {
    if (variable.substr(0, Prefix.size()) == Prefix) variable.remove_prefix(Prefix.size());
    std::string name;
    for (char c : variable) name += c == '_' ? '-' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return name;
}

const std::string* CommandLine::Find(std::string_view variable) const {
    for (const auto& [name, value] : options) {
        if (name == variable) return &value;
    }
    return nullptr;
}

bool ParseCommandLine(int argc, char* const* argv, CommandLine& out, std::string& error) {
    constexpr int Version = 1, FirstSetting = 2;
    constexpr std::size_t Count = std::size(Table);
    std::vector<std::string> names;
    for (const Setting& row : Table) names.push_back(OptionName(row.info.variable));
    std::vector<option> options = {{"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, Version}};
    for (std::size_t i = 0; i < Count; ++i) {
        options.push_back({names[i].c_str(), required_argument, nullptr, FirstSetting + static_cast<int>(i)});
    }
    options.push_back({nullptr, 0, nullptr, 0});

    // getopt_long moves the arguments about; it gets a copy.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    opterr = 0;
    optind = 0;  // glibc: start afresh
    while (true) {
        const int c = getopt_long(argc, args.data(), ":h", options.data(), nullptr);
        if (c == -1) break;
        // getopt_long leaves in optopt what went wrong: the short option, the
        // long option's value, or 0 for a long option it does not know.
        auto longName = [&](int value) {
            return std::string("--") + (value == 'h' ? "help" : value == Version ? "version" : names[value - FirstSetting]);
        };
        if (c == ':') {
            error = "option " + longName(optopt) + " needs a value: " + longName(optopt) + "=VALUE";
            return false;
        }
        if (c == '?') {
            if (optopt == 'h' || optopt == Version) {
                error = "option " + longName(optopt) + " takes no value";
            } else if (optopt != 0) {
                error = std::string("unknown option -") + static_cast<char>(optopt) + " (see --help)";
            } else {
                // A long option always moves optind past itself.
                std::string_view name = args[optind - 1];
                name = name.substr(0, name.find('='));
                std::string matches;
                for (const option* o = options.data(); o->name != nullptr; ++o) {
                    if (std::string_view(o->name).substr(0, name.size() - 2) == name.substr(2)) {
                        matches += (matches.empty() ? "--" : ", --") + std::string(o->name);
                    }
                }
                error = matches.find(',') != std::string::npos
                            ? "ambiguous option " + std::string(name) + " (" + matches + ")"
                            : "unknown option " + std::string(name) + " (see --help)";
            }
            return false;
        }
        if (c == 'h') {
            out.help = true;
        } else if (c == Version) {
            out.version = true;
        } else {
            const char* variable = Table[c - FirstSetting].info.variable;
            auto it = std::find_if(out.options.begin(), out.options.end(),
                                   [&](const auto& entry) { return entry.first == variable; });
            if (it != out.options.end()) out.options.erase(it);
            out.options.emplace_back(variable, optarg);
        }
    }
    if (optind < argc) {
        error = std::string("unexpected argument \"") + args[optind] +
                "\": the intro reads no arguments, and settings are --NAME=VALUE (see --help)";
        return false;
    }
    return true;
}

std::optional<SettingsError> ParseSettings(const CommandLine& line, const Environment& env, Settings& out) {
    bool snapshotsAsOption = false;
    for (const Setting& row : Table) {
        const std::string* option = line.Find(row.info.variable);
        const char* value = option != nullptr ? option->c_str() : env(row.info.variable);
        if (value == nullptr) continue;
        if (!row.read(value, out)) {
            return SettingsError{row.info.variable, GivenName(row.info.variable, option != nullptr) + "=\"" +
                                                        value + "\" is not valid: expected " + row.expected};
        }
        if (std::string_view(row.info.variable) == "ZELMOT_SNAPSHOT_AT") snapshotsAsOption = option != nullptr;
    }
    if ((!out.snapshotFrames.empty() || out.snapshotModes || out.snapshotExit) && out.snapshotDir.empty()) {
        return SettingsError{"ZELMOT_SNAPSHOT_AT",
                             GivenName("ZELMOT_SNAPSHOT_AT", snapshotsAsOption) + " needs " +
                                 GivenName("ZELMOT_SNAPSHOT_DIR", snapshotsAsOption) +
                                 ", the folder to write to"};
    }
    return std::nullopt;
}

std::optional<SettingsError> ParseSettings(const Environment& env, Settings& out) {
    return ParseSettings(CommandLine{}, env, out);
}

std::string InOptionTerms(const std::string& message, const CommandLine& line) {
    std::string out;
    std::size_t i = 0;
    while (i < message.size()) {
        if (message.compare(i, Prefix.size(), Prefix) != 0 || (i > 0 && IsNameCharacter(message[i - 1]))) {
            out += message[i++];
            continue;
        }
        std::size_t end = i + Prefix.size();
        while (end < message.size() && IsNameCharacter(message[end])) ++end;
        const std::string variable = message.substr(i, end - i);
        out += line.Find(variable) != nullptr ? "--" + OptionName(variable) : variable;
        i = end;
    }
    return out;
}

std::string UsageText() {
    std::string text =
        "Usage: zelmot [OPTION]...\n"
        "Plays the Zelmot intro on a virtual PC: Esc starts the fade, then the credits.\n"
        "\n"
        "Every setting is an option (--NAME=VALUE or --NAME VALUE) or a ZELMOT_*\n"
        "environment variable; the option wins.\n"
        "\n"
        "  -h, --help     show this help, then exit\n"
        "      --version  show the version and what this build has, then exit\n";
    for (const Setting& row : Table) {
        const SettingInfo& s = row.info;
        text += "\n  --" + OptionName(s.variable) + "=" + s.value + ", " + s.variable + "=" + s.value + "\n";
        Wrap(text, std::string(s.about) + " Default: " + s.fallback + ".", 6);
    }
    text += "\n";
    Wrap(text,
         "The machine looks for zelmot.exe, with the intro's art at its end, in its current "
         "directory. Esc starts the fade; Ctrl+C is Ctrl-Break.",
         0);
    text += "\n";
    Wrap(text,
         "Exit codes: 0 after the credits; 2, 3, 5, 100, 203: a run-time error (its report on "
         "standard output, what it means on standard error); 255 after a Ctrl-Break, when the "
         "window is closed or its display goes away; 64 for a bad option or setting, or a display "
         "asked for that cannot be had; 71 when the host has no memory left.",
         0);
    return text;
}

std::vector<std::string> UnknownSettings(char** environ) {
    std::vector<std::string> unknown;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view variable(*entry);
        variable = variable.substr(0, variable.find('='));
        if (variable.substr(0, Prefix.size()) != Prefix) continue;
        if (std::none_of(std::begin(Table), std::end(Table),
                         [&](const Setting& row) { return variable == row.info.variable; })) {
            unknown.emplace_back(variable);
        }
    }
    return unknown;
}

}  // namespace vpc
