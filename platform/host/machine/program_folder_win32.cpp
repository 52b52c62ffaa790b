// The folder of the running program on Windows, with forward slashes.
#include <windows.h>

#include "hostfiles/wide.h"
#include "platform/host/machine/user_folders.h"

namespace vpc {

std::string ProgramFolder() {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    if (length == 0 || length >= sizeof path / sizeof path[0]) return {};
    std::string program = hostfiles::Narrow(path);
    for (char& c : program) {
        if (c == '\\') c = '/';
    }
    const std::size_t slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    // C:/zelmot.exe is in C:/.
    return slash == 2 && program[1] == ':' ? program.substr(0, 3) : program.substr(0, slash);
}

}  // namespace vpc
