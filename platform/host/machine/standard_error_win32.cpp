#include <windows.h>

#include "platform/host/machine/standard_error.h"

namespace vpc {

void WriteStandardError(const char* data, std::size_t size) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    for (std::size_t done = 0; done < size;) {
        DWORD wrote = 0;
        if (!WriteFile(error, data + done, static_cast<DWORD>(size - done), &wrote, nullptr) || wrote == 0) return;
        done += wrote;
    }
}

// A console, as a person sees it; a file or a pipe is no terminal.
bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace vpc
