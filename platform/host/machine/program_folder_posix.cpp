// The folder of the running program on Linux: /proc names the file the
// kernel started, through any links it was started by.
#include <unistd.h>

#include <climits>

#include "platform/host/machine/user_folders.h"

namespace vpc {

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : program.substr(0, slash);
}

}  // namespace vpc
