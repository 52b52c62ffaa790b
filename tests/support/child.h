// A program started now and waited for later: the long runs a test signals,
// types into or watches while they go on.  No shell; argv as given.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelmot::support {

struct ChildOptions {
    std::filesystem::path program;  // run this; argv[0] when empty
    std::vector<std::string> argv;  // as the program sees it, argv[0] included
    // Exactly these "NAME=value" entries; the caller's own environment when unset.
    std::optional<std::vector<std::string>> env;
    std::filesystem::path folder;  // working folder; the caller's when empty
    // Standard output and error go to these files (created or emptied);
    // /dev/null when empty.  Unused with a terminal.
    std::filesystem::path out, err;
    enum class Detach { None, Group, Session };
    Detach detach = Detach::Session;  // a session has no controlling terminal
    // All three streams on a pseudo-terminal of this size, which becomes the
    // program's controlling terminal (a session of its own).
    struct Terminal {
        int columns = 80, rows = 24;
    };
    std::optional<Terminal> terminal;
    // Every signal as the system has it and none blocked, as a shell starts
    // a job (a test started in the background has SIGINT and SIGQUIT ignored).
    bool defaultSignals = true;
    std::function<void()> inChild;  // just before the program starts: limits, streams
};

struct ChildEnd {
    int exitCode = -1;  // -1 when it ended by a signal, or not at all
    int signal = 0;
    bool hung = false;  // still running at the deadline (and still running)
};

class Child {
public:
    explicit Child(const ChildOptions& options);
    // A run still going is killed with its group.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool Running();
    void Signal(int signal) const;
    // SIGKILL to the program (its group when it has one) and reaps it.
    void Kill();

    // Until the end or the deadline, whichever comes first.  With `screen`,
    // what the terminal shows is appended to it meanwhile, and all of it once
    // the program has ended.
    ChildEnd WaitFor(std::chrono::steady_clock::time_point deadline, std::string* screen = nullptr);

    // What the terminal shows, appended to screen: false when nothing came
    // by the deadline.
    bool Read(std::string& screen, std::chrono::steady_clock::time_point deadline);
    void Type(const std::string& keys) const;
    // The terminal's modes as they were before the program started, and now.
    const termios& before() const { return before_; }
    termios Now() const;

private:
    ChildEnd End() const;
    bool Reap(bool block);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int master_ = -1, slave_ = -1;
    bool grouped_ = false;
    bool done_ = false;
    int status_ = 0;
    termios before_{};
};

}  // namespace zelmot::support
