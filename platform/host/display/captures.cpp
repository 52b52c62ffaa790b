// Naming and placing captures; see captures.h.

#include "platform/host/display/captures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hostfiles/whole_file.h"

namespace vpc {

bool EnsureFolder(const std::string& path) {
    // The search starts at 1 to pass over a leading slash: "/a/b/c" makes /a and /a/b here, and
    // the whole path after the loop.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (mkdir(path.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    if (mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    // EEXIST also comes back for a plain file of that name, so the type is checked.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string TemporaryCapture(const std::string& folder, const char* extension) {
    std::string name = folder + "/.zelmot-XXXXXX" + extension;
    const int fd = mkstemps(name.data(), static_cast<int>(std::strlen(extension)));
    if (fd < 0) return {};
    // The mask can be read only by setting it, so it is put back at once. mkstemps gives mode
    // 0600; with a mask of 022 the file becomes 0644.
    const mode_t mask = umask(0);
    umask(mask);
    const bool ok = fchmod(fd, 0666 & ~mask) == 0;
    // Saved because close and unlink may change errno.
    const int error = errno;
    close(fd);
    if (!ok) {
        unlink(name.c_str());
        errno = error;
        return {};
    }
    return name;
}

bool PlaceCapture(const std::string& folder, const std::string& temp, const char* extension, int& next,
                  std::string& placed) {
    for (; next <= 9999; ++next) {
        char name[32];
        std::snprintf(name, sizeof name, "/zelmot-%04d%s", next, extension);
        placed = folder + name;
        if (hostfiles::PlaceWithoutReplacing(temp, placed)) {
            ++next;
            return true;
        }
        // Only a taken name is worth trying the next number for.
        if (errno != EEXIST) break;
    }
    const int error = errno;
    unlink(temp.c_str());
    errno = next > 9999 ? EEXIST : error;
    return false;
}

}  // namespace vpc
