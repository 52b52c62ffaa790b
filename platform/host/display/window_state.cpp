#include "platform/host/display/window_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "hostfiles/whole_file.h"

namespace vpc {

namespace {

std::string_view Trim(std::string_view s) {
    const std::size_t start = s.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    return s.substr(start, s.find_last_not_of(" \t\r") - start + 1);
}

}  // namespace

std::optional<WindowPlace> ParseWindowState(std::string_view text) {
    WindowPlace place;
    int* const fields[] = {&place.x, &place.y, &place.width, &place.height};
    constexpr std::string_view Names[] = {"x", "y", "width", "height"};
    bool seen[4] = {};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string_view::npos) continue;
        const std::string_view name = Trim(line.substr(0, equals)), value = Trim(line.substr(equals + 1));
        for (int i = 0; i < 4; ++i) {
            if (name != Names[i]) continue;
            int number = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (ec != std::errc() || ptr != value.data() + value.size() || seen[i]) return std::nullopt;
            *fields[i] = number;
            seen[i] = true;
        }
    }
    for (bool s : seen) {
        if (!s) return std::nullopt;
    }
    if (place.width < 1 || place.height < 1) return std::nullopt;
    return place;
}

std::string WindowStateText(const WindowPlace& place) {
    return "# The Zelmot window when it was last closed, opened so again unless --scale\n"
           "# or --fullscreen says otherwise.\n"
           "x = " +
           std::to_string(place.x) + "\ny = " + std::to_string(place.y) + "\nwidth = " + std::to_string(place.width) +
           "\nheight = " + std::to_string(place.height) + "\n";
}

std::optional<WindowPlace> ReadWindowState(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    char text[1024];
    std::size_t size = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        for (ssize_t n; size < sizeof text && (n = read(fd, text + size, sizeof text - size)) > 0;) {
            size += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return ParseWindowState(std::string_view(text, size));
}

bool WriteWindowState(const std::string& path, const WindowPlace& place) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // The config folder and the one above it ($XDG_CONFIG_HOME) may be new.
        const std::string folder = path.substr(0, slash);
        const std::size_t above = folder.rfind('/');
        if (above != std::string::npos && above > 0) mkdir(folder.substr(0, above).c_str(), 0777);
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    hostfiles::WholeFile file;
    const std::string text = WindowStateText(place);
    return file.Open(path) && file.Write(text.data(), text.size()) && file.Commit();
}

}  // namespace vpc
