// Runs a program as a separate process, the way a user starts it: argv
// as given (no shell), output captured, and a deadline only a hang reaches.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelmot::support {

struct RunOptions {
    std::vector<std::string> argv;  // argv[0] is the program's path
    // Exactly these "NAME=value" entries; the caller's own environment when unset.
    std::optional<std::vector<std::string>> env;
    std::optional<std::string> input;  // standard input; /dev/null when unset
    std::filesystem::path folder;      // working folder; the caller's when empty
    int deadlineSeconds = 300;
    // Its own session: no controlling terminal, and killed as a group at the deadline.
    bool newSession = true;
};

struct RunResult {
    int exitCode = -1;  // -1 when it ended by a signal or was stopped at the deadline
    int signal = 0;
    bool hung = false;  // still running at the deadline, and killed
    std::string out;
    std::string err;
    long peakKilobytes = 0;  // the largest resident set of its processes
};

RunResult Run(const RunOptions& options);

// The caller's environment with every ZELMOT_* setting and the given names
// dropped, then `settings` ("NAME=value") added.
std::vector<std::string> CleanEnvironment(const std::vector<std::string>& settings,
                                          const std::vector<std::string>& unset = {});

std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace zelmot::support
