// The page's program: the settings come from the query string under the
// desktop's names without the ZELMOT_ prefix (?speed=max&keys=esc@200), and
// the program's own file is the wasm module the page fetched, put into the
// in-memory file system as zelmot.exe before main runs.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "intro/intro.h"
#include "platform/host/machine/machine.h"
#include "platform/web/display_web.h"

namespace {

// The bodies are JavaScript, which clang-format would lay out as C++.
// clang-format off
// The query value of name (-1 when absent) and every name in the query,
// comma-separated (name ""): the length, writing at most size bytes.
EM_JS(int, PageQuery, (const char* name, char* out, int size), {
    const value = Module.zelmotQuery(UTF8ToString(name));
    if (value === null) return -1;
    stringToUTF8(value, out, size);
    return lengthBytesUTF8(value);
});
EM_JS(void, PageRefused, (const char* message), { Module.zelmotRefused(UTF8ToString(message)); });
EM_JS(void, PageWarn, (const char* message), { Module.zelmotWarn(UTF8ToString(message)); });
// clang-format on

std::optional<std::string> Query(const std::string& name) {
    std::string text(256, '\0');
    int length = PageQuery(name.c_str(), text.data(), static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    if (length >= static_cast<int>(text.size())) {
        text.assign(static_cast<std::size_t>(length) + 1, '\0');
        PageQuery(name.c_str(), text.data(), static_cast<int>(text.size()));
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

constexpr std::string_view Prefix = "ZELMOT_";

// ZELMOT_SNAPSHOT_AT <-> snapshot_at
std::string ToQueryName(std::string_view variable) {
    std::string name;
    for (char c : variable.substr(Prefix.size()))
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Messages name the settings as the page's user wrote them.
std::string InPageTerms(const std::string& message) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t found = message.find(Prefix, at);
        out += message.substr(at, found - at);
        if (found == std::string::npos) return out;
        std::size_t end = found + Prefix.size();
        while (end < message.size() && (std::isupper(static_cast<unsigned char>(message[end])) || message[end] == '_'))
            ++end;
        out += ToQueryName(std::string_view(message).substr(found, end - found));
        at = end;
    }
}

std::map<std::string, std::optional<std::string>> settingValues;  // kept alive for the parser

const char* Setting(const char* variable) {
    auto it = settingValues.find(variable);
    if (it == settingValues.end()) {
        std::optional<std::string> value = Query(ToQueryName(variable));
        // Snapshots land in the in-memory file system, where the page reads them.
        if (!value && std::string_view(variable) == "ZELMOT_SNAPSHOT_DIR") value = "snapshots";
        it = settingValues.emplace(variable, std::move(value)).first;
    }
    return it->second ? it->second->c_str() : nullptr;
}

// The outputs live in the page's memory, so a query cannot ask for more of
// them than a tab can hold (40000 snapshot points would be 3 GB): together
// they get OutputBudget bytes, and a write past that fails as on a full
// disk, so the output it is for says so once and stops.  Every write of an
// output file passes here (the link wraps write()); standard output and
// error do not count.
// The machine booted, held here; the page sees it through PageMachine.
vpc::Machine* machine = nullptr;

constexpr std::size_t OutputBudget = std::size_t{64} << 20;
std::size_t outputBytes = 0;

}  // namespace

extern "C" ssize_t __real_write(int fd, const void* data, std::size_t size);
extern "C" ssize_t __wrap_write(int fd, const void* data, std::size_t size) {
    if (fd <= STDERR_FILENO) return __real_write(fd, data, size);
    if (size > OutputBudget - outputBytes) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t written = __real_write(fd, data, size);
    if (written > 0) outputBytes += static_cast<std::size_t>(written);
    return written;
}

int main() {
    vpc::Settings settings;
    if (auto error = vpc::ParseSettings(Setting, settings)) {
        PageRefused(InPageTerms(error->message).c_str());
        return 64;
    }
    // As the desktop does: the machine's folder must be there.
    if (struct stat st{}; !settings.dir.empty() && (stat(settings.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        PageRefused(InPageTerms("ZELMOT_DIR: \"" + settings.dir + "\" is not a folder").c_str());
        return 64;
    }

    // Unknown names are easy to miss: the same check as the desktop's.
    std::vector<std::string> entries;
    const std::string names = Query("").value_or("");
    for (std::size_t start = 0; start < names.size();) {
        const std::size_t comma = std::min(names.find(',', start), names.size());
        std::string entry(Prefix);
        for (std::size_t i = start; i < comma; ++i)
            entry += static_cast<char>(std::toupper(static_cast<unsigned char>(names[i])));
        entries.push_back(entry + "=");
        start = comma + 1;
    }
    std::vector<char*> environment;
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    for (const std::string& name : vpc::UnknownSettings(environment.data())) {
        PageWarn(("ignoring unknown setting " + ToQueryName(name)).c_str());
    }

    if (const std::string error = vpc::Machine::Boot(settings, vpc::PageDisplays()); !error.empty()) {
        PageRefused(InPageTerms(error).c_str());
        return 64;
    }
    // The page's script sees the machine as its displays do.
    machine = &vpc::Machine::Get();
    vpc::ShowPageMachine({&machine->screen(), machine, [] { return machine->Polls(); },
                          [] { return machine->Milliseconds(); }});
    RunIntro();
}
