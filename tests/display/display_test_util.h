// Helpers shared by the display tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace display_test {

// A fresh folder for one test's files, removed when the test program ends
// (by the process that made it, not by a forked child).
inline std::string TempFolder() {
    struct Folders {
        pid_t owner = getpid();
        std::vector<std::string> made;
        ~Folders() {
            if (getpid() != owner) return;
            for (const std::string& f : made) {
                std::error_code ignored;
                std::filesystem::remove_all(f, ignored);
            }
        }
    };
    static Folders folders;
    char pattern[] = "/tmp/zelmot-display-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    folders.made.emplace_back(made);
    return made;
}

// The probe's environment: no ZELMOT_* from outside, then these.
inline std::vector<std::string> ProbeEnvironment(const std::vector<std::string>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("ZELMOT_", 0) != 0) env.emplace_back(*e);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

inline void ExecProbe(const std::vector<std::string>& env) {
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(ZELMOT_PROBE), nullptr};
    execve(ZELMOT_PROBE, argv, envp.data());
    _exit(127);
}

}  // namespace display_test
