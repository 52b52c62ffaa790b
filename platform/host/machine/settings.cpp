/*
 * Turns the command line, the environment and a config file into one Settings, and writes the help
 * and the config template from the same table. ParseCommandLine and ParseConfigText only gather
 * raw text under each setting's variable. ParseSettings then walks Table, takes the first source
 * that has a value and runs that row's reader on it. It also marks the config entries it used, so
 * InOptionTerms, which names a setting the way the user gave it, has to run after it.
 */
#include "platform/host/machine/settings.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/host/machine/vga.h"

namespace vpc {

namespace {

// The whole text has to be the number: "12x", " 12", "+5" and a value too large for T all fail.
// After a failure value may have changed; "12x" leaves 12 in it.
template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end;
}

// One or two hex digits after an optional 0x, so "13" means 19. A bare "0x" keeps its prefix, as
// the length test fails, and is then refused because x is no digit.
bool ParseHexByte(std::string_view text, std::uint8_t& value) {
    if (text.size() > 2 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) {
        text.remove_prefix(2);
    }
    unsigned parsed = 0;
    if (text.empty() || text.size() > 2 || !ParseNumber(text, parsed, 16)) return false;
    value = static_cast<std::uint8_t>(parsed);
    return true;
}

// Points into the text without copying it, so the text has to outlive the parse.
script::Span SpanOf(std::string_view text) { return {text.data(), text.data() + text.size()}; }

}  // namespace

// 01h is the scan code of Esc going down; its release, 81h, does not count.
bool Settings::HasScriptedEsc() const {
    return std::any_of(keys.begin(), keys.end(),
                       [](const KeyEvent& k) { return k.kind == KeyEvent::Kind::Scan && k.code == 0x01; });
}

namespace {

// Reads one setting's value; false when it is malformed.
using Reader = bool (*)(std::string_view value, Settings& out);

// One row ties together what the help shows, how the value is read and what an error says, so a
// new setting needs a row here and a field in Settings.
struct Setting {
    SettingInfo info;
    // Gets the same kind of text whichever source gave it. It may already have changed out when it
    // returns false, so after an error the settings are not to be used.
    Reader read;
    const char* expected;        // what a malformed value is told
    const char* bare = nullptr;  // the value of the option given alone (--fullscreen); nullptr: it needs one
};

bool ReadYesNo(std::string_view value, bool& out) {
    if (value == "yes") out = true;
    else if (value == "no") out = false;
    else return false;
    return true;
}

// An empty value is an error, so --trace= does not mean "no trace".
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
      "attached, else none",
      nullptr},
     [](std::string_view v, Settings& out) {
         // Matched exactly, case included: "Window" is refused and leaves out.video as it was.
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
      "period", "period"},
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
      "none", nullptr},
     [](std::string_view v, Settings& out) {
         return script::ParseKeys<std::uint64_t>(SpanOf(v), [&out](const KeyEvent& key) {
             out.keys.push_back(key);
             return true;
         });
     },
     "comma-separated KEY@WHEN, KEY one of esc, esc-up, 0xHH, ctrl-break, "
     "WHEN one of start, a frame number N >= 1, or Nms"},
    {{"ZELMOT_HEAP", "BYTES", "The machine's free heap.", "524288", "524288"},
     [](std::string_view v, Settings& out) { return ParseNumber(v, out.heap); },
     "a number of bytes, 0 to 4294967295"},
    {{"ZELMOT_BOOT_MODE", "HEX", "The video mode the machine is found in: 00-07 or 0D-13.", "03", "03"},
     [](std::string_view v, Settings& out) { return ParseHexByte(v, out.bootMode) && IsKnownMode(out.bootMode); },
     "a video mode in hex: 00-07 (text and CGA) or 0D-13 (EGA and VGA graphics)"},
    {{"ZELMOT_BOOT_ATTR", "HEX", "The attribute of the blank screen it is found with.", "07", "07"},
     [](std::string_view v, Settings& out) { return ParseHexByte(v, out.bootAttribute); },
     "a text attribute in hex, 00 to FF"},
    {{"ZELMOT_TRACE", "FILE", "Write every operation of the run to FILE, one JSON object a line.", "off", nullptr},
     [](std::string_view v, Settings& out) { return ReadName(v, out.tracePath); },
     "a file name"},
    {{"ZELMOT_SNAPSHOT_DIR", "DIR", "The folder snapshots are written to (made when missing).", "none", nullptr},
     [](std::string_view v, Settings& out) { return ReadName(v, out.snapshotDir); },
     "a folder"},
    {{"ZELMOT_SNAPSHOT_AT", "POINTS",
      "When to take snapshots, comma-separated: N (frame N), mode (before every mode change), "
      "exit. Needs a snapshot folder.",
      "none", nullptr},
     [](std::string_view v, Settings& out) {
         using Point = script::Point<std::uint64_t>;
         // Flags and frame numbers are gathered side by side, so "3,mode,exit" sets both flags and
         // adds frame 3.
         const bool ok = script::ParsePoints<std::uint64_t>(SpanOf(v), [&out](const Point& point) {
             if (point.kind == Point::Kind::Mode) out.snapshotModes = true;
             else if (point.kind == Point::Kind::Exit) out.snapshotExit = true;
             else out.snapshotFrames.push_back(point.frame);
             return true;
         });
         if (!ok) return false;
         // unique drops only equal neighbours, so the sort has to come first: 5, 2, 5 becomes 2,
         // 5, 5 and then 2, 5.
         std::sort(out.snapshotFrames.begin(), out.snapshotFrames.end());
         out.snapshotFrames.erase(std::unique(out.snapshotFrames.begin(), out.snapshotFrames.end()),
                                  out.snapshotFrames.end());
         return true;
     },
     "comma-separated frame numbers N >= 1, mode, exit"},
    {{"ZELMOT_ASPECT", "SHAPE", "The window's shape: 4:3 (as a CRT showed it) or square (square pixels).", "4:3",
      "4:3"},
     [](std::string_view v, Settings& out) {
         if (v == "4:3") out.aspect = Aspect::FourThree;
         else if (v == "square") out.aspect = Aspect::Square;
         else return false;
         return true;
     },
     "4:3 or square"},
    {{"ZELMOT_RECORD", "FILE.gif", "Record what the display shows as an animated GIF.", "off", nullptr},
     [](std::string_view v, Settings& out) { return ReadName(v, out.recordPath); },
     "a .gif file name"},
    {{"ZELMOT_FULLSCREEN", "yes|no", "Whether the window opens full screen (--fullscreen alone is yes).", "no", "no"},
     [](std::string_view v, Settings& out) { return ReadYesNo(v, out.fullscreen); },
     "yes or no",
     "yes"},
    {{"ZELMOT_SCALE", "N",
      "The window's first size: N times 320 x 240 (4:3), or 320 x 200 with square pixels, 1 to 16.",
      "the size and place it had when last closed, else 3 (less on a small desktop)", nullptr},
     [](std::string_view v, Settings& out) { return ParseNumber(v, out.scale) && out.scale >= 1 && out.scale <= 16; },
     "a whole number from 1 to 16"},
    {{"ZELMOT_HOLD", "WHEN", "Whether the window keeps showing the last screen after the run: auto, key or off.",
      "auto", "auto"},
     [](std::string_view v, Settings& out) {
         if (v == "auto") out.hold = Hold::Auto;
         else if (v == "key") out.hold = Hold::Key;
         else if (v == "off") out.hold = Hold::Off;
         else return false;
         return true;
     },
     "auto, key or off"},
    {{"ZELMOT_CAPTURE_DIR", "DIR", "The folder for screenshots and recordings made from the window.",
      "zelmot in the user's pictures folder (xdg-user-dir PICTURES, else ~/Pictures)", nullptr},
     [](std::string_view v, Settings& out) { return ReadName(v, out.captureDir); },
     "a folder"},
    {{"ZELMOT_COLOURS", "COLOURS", "The terminal display's colours: 16, 256 or 24bit.",
      "24bit where the terminal says it has them (COLORTERM=truecolor or 24bit, terminfo's RGB or Tc), "
      "else 16 on the Linux console and vt100-likes, else 256",
      nullptr},
     [](std::string_view v, Settings& out) {
         if (v == "16") out.colours = TerminalColours::Sixteen;
         else if (v == "256") out.colours = TerminalColours::Palette256;
         else if (v == "24bit") out.colours = TerminalColours::Direct;
         else return false;
         return true;
     },
     "16, 256 or 24bit"},
    {{"ZELMOT_DIR", "DIR", "The machine's current directory, where it looks for zelmot.exe.",
      "the folder that holds this program", nullptr},
     [](std::string_view v, Settings& out) { return ReadName(v, out.dir); },
     "a folder"},
};

constexpr std::string_view Prefix = "ZELMOT_";

// Tells InOptionTerms where a variable's name starts and stops within a message.
bool IsNameCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Words filled into lines of at most width columns, each indented; the
// first starts with lead instead, padded to the indent.
void Wrap(std::string& out, std::string_view text, std::size_t indent, std::string_view lead = {},
          std::size_t width = 79) {
    // Characters on the current line so far; 0 means that nothing, not even the indent, has been
    // written to it.
    std::size_t column = 0;
    if (!lead.empty()) {
        // Padded so that the space before the first word reaches the indent.
        out += lead;
        column = lead.size();
        // With an indent of 30 and a lead of 5 characters, 24 spaces bring the column to 29, and
        // the space before the first word makes it 30. A lead too long for the indent is followed
        // by a single space.
        if (column + 1 < indent) {
            out.append(indent - column - 1, ' ');
            column = indent - 1;
        }
    }
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // Several spaces in a row give empty words, which are dropped, so they print as one.
        if (word.empty()) continue;
        // At width 79, a line at column 70 still takes a word of 8 characters but not one of 9.
        // The first test keeps a word wider than the line from being pushed down again and leaving
        // a blank line above it.
        if (column > indent && column + 1 + word.size() > width) {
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

// The list is built on the first call and kept, so the reference stays valid for later callers.
const std::vector<SettingInfo>& KnownSettings() {
    static const std::vector<SettingInfo> infos = [] {
        std::vector<SettingInfo> list;
        for (const Setting& row : Table) list.push_back(row.info);
        return list;
    }();
    return infos;
}

// ZELMOT_SNAPSHOT_DIR becomes snapshot-dir. A name without the prefix is converted as it stands.
// The command line, the config file and the help all take their names from here, so they cannot
// drift apart.
std::string OptionName(std::string_view variable) {
    if (variable.substr(0, Prefix.size()) == Prefix) variable.remove_prefix(Prefix.size());
    std::string name;
    for (char c : variable) name += c == '_' ? '-' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return name;
}

// The pointer leads into options and holds only while that list is unchanged; nullptr means the
// option was not given.
const std::string* CommandLine::Find(std::string_view variable) const {
    for (const auto& [name, value] : options) {
        if (name == variable) return &value;
    }
    return nullptr;
}

bool ParseCommandLine(int argc, char* const* argv, CommandLine& out, std::string& error) {
    // These numbers are also positions in the options list below, which longName relies on, so the
    // first four entries have to keep this order. Settings get 4 and up; with 17 rows they end at
    // 20, well below the characters ':', '?' and 'h' that getopt_long also returns.
    constexpr int Version = 1, Config = 2, WriteConfig = 3, FirstSetting = 4;
    constexpr std::size_t Count = std::size(Table);
    // Owns the strings that the option entries point to. It is filled completely before any
    // c_str() is taken, as growing it afterwards could move them.
    std::vector<std::string> names;
    for (const Setting& row : Table) names.push_back(OptionName(row.info.variable));
    std::vector<option> options = {{"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, Version},
                                   {"config", required_argument, nullptr, Config},
                                   {"write-config", no_argument, nullptr, WriteConfig}};
    for (std::size_t i = 0; i < Count; ++i) {
        // A row with a bare value takes an optional argument, which getopt_long accepts only after
        // "=". In "--fullscreen yes" the word yes is therefore left over and reported as an
        // unexpected argument.
        options.push_back({names[i].c_str(), Table[i].bare != nullptr ? optional_argument : required_argument, nullptr,
                           FirstSetting + static_cast<int>(i)});
    }
    // The empty entry marks the end for getopt_long and for the search for matches below.
    options.push_back({nullptr, 0, nullptr, 0});

    // getopt_long moves the arguments about; it gets a copy.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    // Silences getopt's own messages; the errors are worded here and returned to the caller.
    opterr = 0;
    optind = 0;  // glibc: start afresh
    while (true) {
        // The colon at the start of ":h" makes a missing value come back as ':', apart from the
        // '?' of other errors.
        const int c = getopt_long(argc, args.data(), ":h", options.data(), nullptr);
        if (c == -1) break;
        // getopt_long leaves in optopt what went wrong: the short option, the
        // long option's value, or 0 for a long option it does not know.
        auto longName = [&](int value) {
            // 'h' is entry 0; the other fixed options are found at their own number, so 2 gives
            // "--config".
            if (value == 'h' || value < FirstSetting) return std::string("--") + options[value == 'h' ? 0 : value].name;
            return "--" + names[value - FirstSetting];
        };
        if (c == ':') {
            error = "option " + longName(optopt) + " needs a value: " + longName(optopt) + "=VALUE";
            return false;
        }
        if (c == '?') {
            // These are known options that were given a value, as in --version=1.
            if (optopt == 'h' || optopt == Version || optopt == WriteConfig) {
                error = "option " + longName(optopt) + " takes no value";
            } else if (optopt != 0) {
                error = std::string("unknown option -") + static_cast<char>(optopt) + " (see --help)";
            } else {
                // A long option always moves optind past itself.
                std::string_view name = args[optind - 1];
                // Drops the value, so that --foo=1 is reported as --foo.
                name = name.substr(0, name.find('='));
                std::string matches;
                for (const option* o = options.data(); o->name != nullptr; ++o) {
                    // Lists the options that begin with what was typed, the dashes left out of the
                    // comparison: "--sna" matches snapshot-dir and snapshot-at. A comma in the
                    // result shows that there were at least two.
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
        } else if (c == Config) {
            // Given twice, the last --config counts.
            out.config = optarg;
        } else if (c == WriteConfig) {
            out.writeConfig = true;
        } else {
            const Setting& row = Table[c - FirstSetting];
            const char* variable = row.info.variable;
            auto it = std::find_if(out.options.begin(), out.options.end(),
                                   [&](const auto& entry) { return entry.first == variable; });
            // An option given again replaces the earlier one, so the list holds one entry for a
            // variable and Find gets the last value.
            if (it != out.options.end()) out.options.erase(it);
            // optarg is null only for a row that has a bare value, so the string is never built
            // from a null pointer.
            out.options.emplace_back(variable, optarg != nullptr ? optarg : row.bare);
        }
    }
    // getopt_long has moved arguments that are not options behind the others, so optind is at the
    // first of them.
    if (optind < argc) {
        error = std::string("unexpected argument \"") + args[optind] +
                "\": the intro reads no arguments, and settings are --NAME=VALUE (see --help)";
        return false;
    }
    return true;
}

// Goes through the whole list, since the last line for a setting is the one that counts.
const ConfigFile::Entry* ConfigFile::Find(std::string_view variable) const {
    const Entry* found = nullptr;
    for (const Entry& entry : entries) {
        if (entry.variable == variable) found = &entry;
    }
    return found;
}

// Shares the search above. Casting const away is sound because this object itself is not const.
ConfigFile::Entry* ConfigFile::Find(std::string_view variable) {
    return const_cast<Entry*>(static_cast<const ConfigFile*>(this)->Find(variable));
}

std::string ConfigFile::Place(const Entry& entry) const { return Printable(path) + ":" + std::to_string(entry.line); }

std::string ConfigFile::Name(const Entry& entry) const {
    return OptionName(entry.variable) + " (" + Place(entry) + ")";
}

// Expects out.path to be set already, as the messages quote it. Names are checked here but values
// are not; those wait for ParseSettings. Lines read before a bad one stay in out.entries.
bool ParseConfigText(std::string_view text, ConfigFile& out, std::string& error) {
    constexpr std::string_view Blanks = " \t";
    const auto trim = [Blanks](std::string_view s) {
        // Without this test a line of blanks alone would be cut at position npos, which substr
        // answers with an exception.
        const std::size_t start = s.find_first_not_of(Blanks);
        if (start == std::string_view::npos) return std::string_view();
        return s.substr(start, s.find_last_not_of(Blanks) - start + 1);
    };
    unsigned number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; the rest then becomes empty and the loop ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Accepts Windows line ends. It has to come before the search for control characters,
        // which would otherwise refuse the line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string where = Printable(out.path) + ":" + std::to_string(number) + ": ";
        const auto control = std::find_if(line.begin(), line.end(), [](char c) {
            // Without the cast, bytes from 80h up could be negative and count as control
            // characters, and a UTF-8 file name would be refused.
            return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
        });
        if (control != line.end()) {
            error = where + "a control character in \"" + Printable(line) + "\"";
            return false;
        }
        line = trim(line);
        // A comment takes a whole line; a # after a value is part of the value.
        if (line.empty() || line[0] == '#') continue;
        // The first = divides the line, so a value may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            error = where + "expected NAME = VALUE, found \"" + Printable(line) + "\"";
            return false;
        }
        const std::string_view name = trim(line.substr(0, equals));
        // The name has to be in option form: snapshot-dir is found, SNAPSHOT_DIR is not.
        const auto row = std::find_if(std::begin(Table), std::end(Table),
                                      [name](const Setting& r) { return OptionName(r.info.variable) == name; });
        if (row == std::end(Table)) {
            error = where + "unknown setting \"" + Printable(name) +
                    "\" (zelmot --help lists them, named as the options are)";
            return false;
        }
        // Stored under the variable's name, as the options are, so one key finds a setting in
        // every source.
        out.entries.push_back({row->info.variable, std::string(trim(line.substr(equals + 1))), number});
    }
    return true;
}

std::string ConfigFileText() {
    std::string text;
    const auto comment = [&text](std::string_view words) {
        std::string wrapped;
        // 77 columns, as the "# " put before each line brings it to 79.
        Wrap(wrapped, words, 0, {}, 77);
        // Each line of it commented, within the same width.
        std::string_view rest = wrapped;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            text += "# ";
            text += rest.substr(0, end);
            text += '\n';
            // Relies on Wrap ending its text with a newline. Without one, end would be npos, end +
            // 1 would be 0, and the loop would not finish.
            rest = rest.substr(end + 1);
        }
    };
    comment(
        "Zelmot's settings, one NAME = VALUE a line, each named as its option is "
        "(--video=none is video = none). An option or a ZELMOT_* variable wins over this "
        "file. Every setting is here at its default, commented out; uncomment a line to set it.");
    for (const Setting& row : Table) {
        const SettingInfo& s = row.info;
        text += "\n";
        comment(std::string(s.about) + " Default: " + s.fallback + ".");
        // Gives "#speed = period" where there is a fixed default. Where it depends on the host or
        // there is none, the placeholder stands in, as in "#video = WHERE".
        text += "#" + OptionName(s.variable) + " = " + (s.initial != nullptr ? s.initial : s.value) + "\n";
    }
    return text;
}

std::optional<SettingsError> ParseSettings(const CommandLine& line, const Environment& env, ConfigFile* config,
                                           Settings& out) {
    // How ZELMOT_SNAPSHOT_AT was given, for the message that it lacks a folder.
    std::string snapshots = "ZELMOT_SNAPSHOT_AT", snapshotFolder = "ZELMOT_SNAPSHOT_DIR";
    for (const Setting& row : Table) {
        const char* variable = row.info.variable;
        const std::string* option = line.Find(variable);
        // An option beats the environment, and either beats the file. A variable set to an empty
        // text is not null, so it still hides the config file's line and goes to the reader.
        const char* value = option != nullptr ? option->c_str() : env(variable);
        ConfigFile::Entry* entry = nullptr;
        if (value == nullptr && config != nullptr && (entry = config->Find(variable)) != nullptr) {
            // Marks this line as the one in force. A line overridden by an option or a variable
            // stays unmarked, and InOptionTerms then does not blame it.
            entry->used = true;
            value = entry->value.c_str();
        }
        // Given nowhere: out keeps the value it came with.
        if (value == nullptr) continue;
        if (!row.read(value, out)) {
            // The message quotes the setting in the form it was given: a.conf:3: scale = "99",
            // --scale="99" or ZELMOT_SCALE="99".
            const std::string given = entry != nullptr    ? config->Place(*entry) + ": " + OptionName(variable) + " = "
                                      : option != nullptr ? "--" + OptionName(variable) + "="
                                                          : std::string(variable) + "=";
            return SettingsError{variable,
                                 given + "\"" + Printable(value) + "\" is not valid: expected " + row.expected};
        }
        // Remembers where the points came from, so that the message below asks for the folder in
        // the same style.
        if (std::string_view(variable) == "ZELMOT_SNAPSHOT_AT") {
            if (option != nullptr) {
                snapshots = "--snapshot-at";
                snapshotFolder = "--snapshot-dir";
            } else if (entry != nullptr) {
                snapshots = config->Name(*entry);
                snapshotFolder = "snapshot-dir";
            }
        }
    }
    // Can be judged only after the loop, as the folder and the points may come from different
    // sources. A folder without points is no error.
    if ((!out.snapshotFrames.empty() || out.snapshotModes || out.snapshotExit) && out.snapshotDir.empty()) {
        return SettingsError{"ZELMOT_SNAPSHOT_AT", snapshots + " needs " + snapshotFolder + ", the folder to write to"};
    }
    return std::nullopt;
}

std::optional<SettingsError> ParseSettings(const CommandLine& line, const Environment& env, Settings& out) {
    return ParseSettings(line, env, nullptr, out);
}

std::optional<SettingsError> ParseSettings(const Environment& env, Settings& out) {
    return ParseSettings(CommandLine{}, env, nullptr, out);
}

// Copies the message and replaces each ZELMOT_ name in it by the form the user gave: ZELMOT_TRACE
// turns into --trace, into the config file's name and line, or stays as it is.
std::string InOptionTerms(const std::string& message, const CommandLine& line, const ConfigFile* config) {
    std::string out;
    std::size_t i = 0;
    while (i < message.size()) {
        // A prefix inside a longer name, as in MY_ZELMOT_TRACE, is no start of a variable and is
        // copied unchanged.
        if (message.compare(i, Prefix.size(), Prefix) != 0 || (i > 0 && IsNameCharacter(message[i - 1]))) {
            out += message[i++];
            continue;
        }
        std::size_t end = i + Prefix.size();
        while (end < message.size() && IsNameCharacter(message[end])) ++end;
        const std::string variable = message.substr(i, end - i);
        const ConfigFile::Entry* entry = config != nullptr ? config->Find(variable) : nullptr;
        // Asks in the same order of precedence as ParseSettings, so the source named is the one
        // whose value was taken.
        if (line.Find(variable) != nullptr) {
            out += "--" + OptionName(variable);
        } else if (entry != nullptr && entry->used) {
            out += config->Name(*entry);
        } else {
            out += variable;
        }
        i = end;
    }
    return out;
}

namespace {

// What each exit code means, for --help (and so the manual page) and the README.
struct ExitCode {
    int code;
    const char* meaning;
};
// Printed and listed in this order. The 71 is written out here, so it has to be kept equal to
// HostOutOfMemoryExit by hand.
const ExitCode ExitCodes[] = {
    {0, "after the credits; after --help, --version and --write-config"},
    {2, "run-time error: no zelmot.exe in the machine's current directory"},
    {3, "run-time error: that directory is not there"},
    {5, "run-time error: zelmot.exe is read-only, or not a regular file"},
    {30, "run-time error: the host could not read zelmot.exe"},
    {100, "run-time error: zelmot.exe ends before its art does"},
    {203, "run-time error: not enough heap for the intro's buffers"},
    {255, "after a Ctrl-Break, when the window is closed or switched off, or its display goes away"},
    {64,
     "a bad option, setting or config file line, a display asked for that cannot be had, or a "
     "config file --write-config cannot write"},
    {71, "the host has no memory left"},
};

// The keys the displays take for themselves, and the keys that mean
// something to the machine there.
struct Hotkey {
    const char* keys;
    const char* what;
};
// Only text for the help: a change here alters no key, so the two have to be changed together.
const Hotkey WindowKeys[] = {
    {"Esc", "starts the fade, then the credits"},
    {"Ctrl+C, Ctrl+Break", "Ctrl-Break"},
    {"Alt+Enter", "full screen and back"},
    {"Ctrl+F5, PrintScreen", "a PNG screenshot into the capture folder"},
    {"Ctrl+Shift+F5, Ctrl+Alt+F5", "start or stop a GIF recording into the capture folder"},
    {"Pause, Alt+Pause", "stop the machine and go on again; while it is stopped, any other key shows the next picture"},
    {"Ctrl+F11, Ctrl+F12",
     "the machine's speed a step down or up: 386SX (a quarter of the period speed), 386DX (half), "
     "period, 486DX2 (twice), max; the title says which"},
    {"Ctrl+F9", "switch the machine off (exit code 255)"},
};
const Hotkey TerminalKeys[] = {
    {"Esc", "starts the fade, then the credits"},
    {"Ctrl+C", "Ctrl-Break; a second one before the first is acted on ends the run (255)"},
    {"Ctrl+Z", "gives the terminal back and stops the program; fg goes on"},
};

// The heading brings its own newline. The keys stand two columns in, and what they do starts at
// column 30.
void ListKeys(std::string& text, const char* heading, const Hotkey* keys, std::size_t count) {
    text += heading;
    for (std::size_t i = 0; i < count; ++i) Wrap(text, keys[i].what, 30, std::string("  ") + keys[i].keys);
}

}  // namespace

std::string UsageText() {
    std::string text =
        "Usage: zelmot [OPTION]...\n"
        "Plays the Zelmot intro on a virtual PC: Esc starts the fade, then the credits.\n"
        "\n"
        "Every setting is an option (--NAME=VALUE or --NAME VALUE), a ZELMOT_*\n"
        "environment variable or a line NAME = VALUE of the config file, in that order\n"
        "of precedence.\n"
        "\n"
        "  -h, --help      show this help, then exit\n"
        "      --version   show the version and what this build has, then exit\n"
        "      --config=FILE\n"
        "                  read the settings in FILE, not in the user's config file\n"
        "                  ($XDG_CONFIG_HOME/zelmot/zelmot.conf, else\n"
        "                  ~/.config/zelmot/zelmot.conf)\n"
        "      --write-config\n"
        "                  write the config file (or FILE) with every setting at its\n"
        "                  default, commented out, then exit; a file there is kept\n";
    for (const Setting& row : Table) {
        const SettingInfo& s = row.info;
        // Shows both spellings on one line, such as "--trace=FILE, ZELMOT_TRACE=FILE", with the
        // description wrapped under it.
        text += "\n  --" + OptionName(s.variable) + "=" + s.value + ", " + s.variable + "=" + s.value + "\n";
        Wrap(text, std::string(s.about) + " Default: " + s.fallback + ".", 6);
    }
    text += "\n";
    Wrap(text,
         "The machine looks for zelmot.exe, with the intro's art at its end, in its current "
         "directory: the folder that holds this program unless --dir or ZELMOT_DIR names another.",
         0);
    text += "\n";
    ListKeys(text, "Keys in the window:\n", WindowKeys, std::size(WindowKeys));
    text += "\n";
    ListKeys(text, "Keys in the terminal:\n", TerminalKeys, std::size(TerminalKeys));
    text += "\nExit codes:\n";
    // The code is the lead, so a long meaning goes on under its first word and not under the
    // number.
    for (const ExitCode& e : ExitCodes) Wrap(text, e.meaning, 8, "  " + std::to_string(e.code));
    text += "\n";
    Wrap(text,
         "A run-time error's report (\"Runtime error 002 at ...\") goes to standard output, what it "
         "means here to standard error. A signal that ends a run ends the program by that signal.",
         0);
    return text;
}

std::vector<std::pair<int, std::string>> ExitCodeList() {
    std::vector<std::pair<int, std::string>> list;
    for (const ExitCode& e : ExitCodes) list.emplace_back(e.code, e.meaning);
    return list;
}

// Makes text from outside fit to quote in a message: a control character such as Esc comes out as
// \x1b and does not reach the terminal. A backslash is not escaped, so the result is for reading
// and cannot be turned back.
std::string Printable(std::string_view text) {
    std::string out;
    const auto hex = [&out](unsigned char c) {
        constexpr char Digits[] = "0123456789abcdef";
        out += "\\x";
        out += Digits[c >> 4];
        out += Digits[c & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) hex(c);
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence, shortest form, as it is; else each byte in hex.
        const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        // The length is tested before the following bytes are read, so a sequence cut off by the
        // end of the text is not read past it.
        bool whole = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (whole && length == 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // After E0h a second byte below A0h would spell a character that fits two bytes; after
            // EDh one from A0h up would be half of a surrogate pair.
            whole = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second >= 0xA0);
        }
        if (whole && length == 4) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // After F0h a second byte below 90h would spell a character that fits three bytes;
            // after F4h one from 90h up would pass 10FFFFh, the last Unicode character.
            whole = !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second >= 0x90);
        }
        if (!whole) {
            hex(c);
            // Moves on by one byte only, so the next is tried as a start of its own: E2h followed
            // by "A" prints as \xe2A.
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// Takes a list in the form of environ, ended by a null pointer; a null list gives an empty result.
// Only names with the ZELMOT_ prefix are looked at, so a misspelt setting is reported and the rest
// of the environment is left alone.
std::vector<std::string> UnknownSettings(char** variables) {
    std::vector<std::string> unknown;
    for (char** entry = variables; entry && *entry; ++entry) {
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
