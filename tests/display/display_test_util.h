// Helpers shared by the display tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/machine/clock.h"

extern char** environ;

namespace display_test {

// The monotonic clock in milliseconds, for the tests' deadlines.
inline std::int64_t NowMs() { return vpc::MonotonicMs(); }

// Waits until path exists; false if it has not within the deadline, which
// only a run that hangs or never gets there reaches.
inline bool WaitForFile(const std::string& path, int timeoutMs = 60000) {
    for (const std::int64_t end = NowMs() + timeoutMs; NowMs() < end; usleep(10000)) {
        if (access(path.c_str(), F_OK) == 0) return true;
    }
    return false;
}

// Whether thread tid of this process sleeps in a wait of its own (a timed
// sleep, poll): not running, not ready to run, not waiting for a lock.
inline bool Asleep(pid_t tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream stat(task + "/stat"), wchan(task + "/wchan");
    std::string line, where;
    std::getline(stat, line);
    std::getline(wchan, where);
    const std::size_t name = line.rfind(')');  // the state follows the command's name
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S' &&
           where.find("futex") == std::string::npos;
}

// Waits until thread tid is asleep; false if it never is within the deadline.
inline bool WaitUntilAsleep(pid_t tid, int timeoutMs = 60000) {
    for (const std::int64_t end = NowMs() + timeoutMs; NowMs() < end; usleep(1000)) {
        if (Asleep(tid)) return true;
    }
    return false;
}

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

// The probe's environment: no ZELMOT_* from outside, none of the names in
// unset or set by settings, then these.
inline std::vector<std::string> ProbeEnvironment(const std::vector<std::string>& settings,
                                                 const std::vector<std::string>& unset = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = name.rfind("ZELMOT_", 0) == 0;
        for (const std::string& u : unset) drop = drop || name == u;
        for (const std::string& s : settings) drop = drop || s.substr(0, s.find('=')) == name;
        if (!drop) env.push_back(entry);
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
