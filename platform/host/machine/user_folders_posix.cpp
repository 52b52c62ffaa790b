// The user's folders on a POSIX desktop, by the XDG base directory rules.
#include "platform/host/machine/user_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace vpc {

namespace {

// An absolute path from the environment, without trailing slashes; empty
// when unset or relative (the base directory rules ignore relative ones).
std::string AbsoluteFrom(const Environment& env, const char* variable) {
    const char* value = env(variable);
    // An empty value fails this test too, since its first character is the terminating zero.
    if (value == nullptr || value[0] != '/') return {};
    std::string path(value);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string ConfigHome(const Environment& env) {
    // A relative XDG_CONFIG_HOME comes back empty, so it falls through to HOME as if unset.
    if (std::string config = AbsoluteFrom(env, "XDG_CONFIG_HOME"); !config.empty()) return config;
    const std::string home = AbsoluteFrom(env, "HOME");
    // A home of "/" is dropped before joining, giving /.config and not //.config.
    return home.empty() ? std::string() : (home == "/" ? "" : home) + "/.config";
}

// A small regular file whole; empty when it is not one.
std::string SmallFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string text;
    struct stat st {};
    // Asked of the open descriptor, so the answer is about the very file that is read. A file over
    // 65,536 bytes counts as empty.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 65536) {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// XDG_PICTURES_DIR="$HOME/Pictures" in user-dirs.dirs, as a shell would
// read it: "$HOME" at the start or an absolute path, \ quoting the next
// character; the last such line counts.
std::string PicturesFromUserDirs(const std::string& text, const std::string& home) {
    constexpr std::string_view Name = "XDG_PICTURES_DIR";
    std::string found;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a newline leaves rest empty, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // On a line of blanks alone the search gives npos; the minimum turns that into the line's
        // length, leaving it empty.
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (line.substr(0, Name.size()) != Name) continue;
        line.remove_prefix(Name.size());
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        // This also turns away longer names that merely begin with Name.
        if (line.empty() || line[0] != '=') continue;
        line.remove_prefix(1);
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (line.empty() || line[0] != '"') continue;
        line.remove_prefix(1);
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // A backslash that ends the line has nothing to quote and is kept; the line then has
            // no closing quote and is skipped.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed) continue;
        constexpr std::string_view HomeName = "$HOME";
        // $HOME must be the whole value or be followed by a slash: $HOMES/x is not expanded, and
        // is then refused as not absolute.
        if (value.compare(0, HomeName.size(), HomeName) == 0 &&
            (value.size() == HomeName.size() || value[HomeName.size()] == '/')) {
            if (home.empty()) continue;
            // With home /home/u, $HOME/Pictures becomes /home/u/Pictures. With home "/", a bare
            // $HOME comes out empty and is set to "/" below.
            value = (home == "/" ? "" : home) + value.substr(HomeName.size());
            if (value.empty()) value = "/";
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        // A later valid line replaces this one; a malformed one was skipped above and leaves it
        // standing.
        found = value;
    }
    return found;
}

}  // namespace

std::string DefaultConfigPath(const Environment& env) {
    const std::string config = ConfigHome(env);
    return config.empty() ? std::string() : config + "/zelmot/zelmot.conf";
}

// The order matters: the user-dirs.dirs entry wins over the environment variable, and
// HOME/Pictures is used only when neither gives a path. An empty HOME rules out just the entries
// that start with $HOME, so an absolute one still counts.
std::string PicturesFolder(const Environment& env) {
    const std::string home = AbsoluteFrom(env, "HOME");
    if (const std::string config = ConfigHome(env); !config.empty()) {
        if (std::string pictures = PicturesFromUserDirs(SmallFile(config + "/user-dirs.dirs"), home);
            !pictures.empty()) {
            return pictures;
        }
    }
    if (std::string pictures = AbsoluteFrom(env, "XDG_PICTURES_DIR"); !pictures.empty()) return pictures;
    return home.empty() ? std::string() : (home == "/" ? "" : home) + "/Pictures";
}

std::string MakeWritableHint(const std::string&) { return "chmod u+w"; }

}  // namespace vpc
