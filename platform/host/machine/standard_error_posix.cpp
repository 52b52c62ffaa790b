/*
 * Writes straight to the descriptor, going on after a partial write from the first byte not taken
 * and ending at a failure.
 */
#include <unistd.h>

#include "platform/host/machine/standard_error.h"

namespace vpc {

void WriteStandardError(const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(STDERR_FILENO, data + done, size - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace vpc
