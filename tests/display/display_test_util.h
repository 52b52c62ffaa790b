// Helpers shared by the display tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/machine/clock.h"
#include "support/process.h"
#include "support/scratch.h"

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
    static std::vector<std::unique_ptr<zelmot::support::Scratch>> folders;
    folders.push_back(std::make_unique<zelmot::support::Scratch>("zelmot-display"));
    return folders.back()->path().string();
}

// The probe's environment: no ZELMOT_* from outside, none of the names in
// unset or set by settings, then these.
inline std::vector<std::string> ProbeEnvironment(const std::vector<std::string>& settings,
                                                 const std::vector<std::string>& unset = {}) {
    return zelmot::support::CleanEnvironment(settings, unset);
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
