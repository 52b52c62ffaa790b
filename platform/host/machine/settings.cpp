#include "platform/host/machine/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/host/machine/vga.h"

namespace vpc {

namespace {

constexpr std::array<const char*, 14> Known = {
    "ZELMOT_VIDEO",       "ZELMOT_SPEED",  "ZELMOT_KEYS",   "ZELMOT_HEAP",
    "ZELMOT_BOOT_MODE",   "ZELMOT_BOOT_ATTR", "ZELMOT_TRACE", "ZELMOT_SNAPSHOT_DIR",
    "ZELMOT_SNAPSHOT_AT", "ZELMOT_ASPECT", "ZELMOT_RECORD", "ZELMOT_HOLD",
    "ZELMOT_CAPTURE_DIR", "ZELMOT_DIR"};

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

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

std::vector<std::string_view> SplitList(std::string_view text) {
    std::vector<std::string_view> items;
    while (true) {
        const auto comma = text.find(',');
        items.push_back(Trim(text.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

bool ParseKeyEvent(std::string_view item, KeyEvent& event) {
    const auto at = item.find('@');
    if (at == std::string_view::npos) return false;
    const std::string_view key = item.substr(0, at);
    std::string_view when = item.substr(at + 1);

    if (key == "esc") {
        event.code = 0x01;
    } else if (key == "esc-up") {
        event.code = 0x81;
    } else if (key == "ctrl-break") {
        event.kind = KeyEvent::Kind::CtrlBreak;
    } else if (key.size() == 4 && (key.substr(0, 2) == "0x" || key.substr(0, 2) == "0X")) {
        if (!ParseHexByte(key, event.code)) return false;
    } else {
        return false;
    }

    if (when == "start") {
        event.when = KeyEvent::When::Start;
        return true;
    }
    if (when.size() > 2 && when.substr(when.size() - 2) == "ms") {
        event.when = KeyEvent::When::Milliseconds;
        when.remove_suffix(2);
        return ParseNumber(when, event.at);
    }
    event.when = KeyEvent::When::Poll;
    return ParseNumber(when, event.at) && event.at >= 1;
}

}  // namespace

bool Settings::HasScriptedEsc() const {
    return std::any_of(keys.begin(), keys.end(), [](const KeyEvent& k) {
        return k.kind == KeyEvent::Kind::Scan && k.code == 0x01;
    });
}

std::optional<SettingsError> ParseSettings(const Environment& env, Settings& out) {
    auto fail = [](const char* variable, std::string_view value, const char* expected) {
        return SettingsError{variable, std::string(variable) + "=\"" + std::string(value) +
                                           "\" is not valid: expected " + expected};
    };
    auto get = [&env](const char* name) -> std::optional<std::string_view> {
        const char* value = env(name);
        if (value == nullptr) return std::nullopt;
        return std::string_view(value);
    };

    if (auto v = get("ZELMOT_VIDEO")) {
        if (*v == "window") out.video = Video::Window;
        else if (*v == "terminal") out.video = Video::Terminal;
        else if (*v == "none") out.video = Video::None;
        else return fail("ZELMOT_VIDEO", *v, "window, terminal or none");
    }
    if (auto v = get("ZELMOT_SPEED")) {
        if (*v == "period") out.speed = Speed::Period;
        else if (*v == "max") out.speed = Speed::Max;
        else return fail("ZELMOT_SPEED", *v, "period or max");
    }
    if (auto v = get("ZELMOT_KEYS"); v && !Trim(*v).empty()) {
        for (std::string_view item : SplitList(*v)) {
            KeyEvent event;
            if (!ParseKeyEvent(item, event)) {
                return fail("ZELMOT_KEYS", *v,
                            "comma-separated KEY@WHEN, KEY one of esc, esc-up, 0xHH, ctrl-break, "
                            "WHEN one of start, a frame number N >= 1, or Nms");
            }
            out.keys.push_back(event);
        }
    }
    if (auto v = get("ZELMOT_HEAP")) {
        if (!ParseNumber(*v, out.heap)) {
            return fail("ZELMOT_HEAP", *v, "a number of bytes, 0 to 4294967295");
        }
    }
    if (auto v = get("ZELMOT_BOOT_MODE")) {
        if (!ParseHexByte(*v, out.bootMode) || !IsKnownMode(out.bootMode)) {
            return fail("ZELMOT_BOOT_MODE", *v,
                        "a video mode in hex: 00-07 (text and CGA) or 0D-13 (EGA and VGA graphics)");
        }
    }
    if (auto v = get("ZELMOT_BOOT_ATTR")) {
        if (!ParseHexByte(*v, out.bootAttribute)) {
            return fail("ZELMOT_BOOT_ATTR", *v, "a text attribute in hex, 00 to FF");
        }
    }
    if (auto v = get("ZELMOT_TRACE")) {
        if (v->empty()) return fail("ZELMOT_TRACE", *v, "a file name");
        out.tracePath = std::string(*v);
    }
    if (auto v = get("ZELMOT_SNAPSHOT_DIR")) {
        if (v->empty()) return fail("ZELMOT_SNAPSHOT_DIR", *v, "a folder");
        out.snapshotDir = std::string(*v);
    }
    if (auto v = get("ZELMOT_SNAPSHOT_AT"); v && !Trim(*v).empty()) {
        for (std::string_view item : SplitList(*v)) {
            std::uint64_t frame = 0;
            if (item == "mode") out.snapshotModes = true;
            else if (item == "exit") out.snapshotExit = true;
            else if (ParseNumber(item, frame) && frame >= 1) out.snapshotFrames.push_back(frame);
            else return fail("ZELMOT_SNAPSHOT_AT", *v, "comma-separated frame numbers N >= 1, mode, exit");
        }
        std::sort(out.snapshotFrames.begin(), out.snapshotFrames.end());
        out.snapshotFrames.erase(std::unique(out.snapshotFrames.begin(), out.snapshotFrames.end()),
                                 out.snapshotFrames.end());
        if (out.snapshotDir.empty()) {
            return SettingsError{"ZELMOT_SNAPSHOT_AT",
                                 "ZELMOT_SNAPSHOT_AT needs ZELMOT_SNAPSHOT_DIR, the folder to write to"};
        }
    }
    if (auto v = get("ZELMOT_ASPECT")) {
        if (*v == "4:3") out.aspect = Aspect::FourThree;
        else if (*v == "square") out.aspect = Aspect::Square;
        else return fail("ZELMOT_ASPECT", *v, "4:3 or square");
    }
    if (auto v = get("ZELMOT_RECORD")) {
        if (v->empty()) return fail("ZELMOT_RECORD", *v, "a .gif file name");
        out.recordPath = std::string(*v);
    }
    if (auto v = get("ZELMOT_HOLD")) {
        if (*v == "auto") out.hold = Hold::Auto;
        else if (*v == "key") out.hold = Hold::Key;
        else if (*v == "off") out.hold = Hold::Off;
        else return fail("ZELMOT_HOLD", *v, "auto, key or off");
    }
    if (auto v = get("ZELMOT_CAPTURE_DIR")) {
        if (v->empty()) return fail("ZELMOT_CAPTURE_DIR", *v, "a folder");
        out.captureDir = std::string(*v);
    }
    if (auto v = get("ZELMOT_DIR")) {
        if (v->empty()) return fail("ZELMOT_DIR", *v, "a folder");
        out.dir = std::string(*v);
    }
    return std::nullopt;
}

std::vector<std::string> UnknownSettings(char** environ) {
    std::vector<std::string> unknown;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view variable(*entry);
        variable = variable.substr(0, variable.find('='));
        if (variable.substr(0, 7) != "ZELMOT_") continue;
        if (std::none_of(Known.begin(), Known.end(),
                         [&](const char* name) { return variable == name; })) {
            unknown.emplace_back(variable);
        }
    }
    return unknown;
}

}  // namespace vpc
