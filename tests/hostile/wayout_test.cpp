// The built program when what is around it stops answering or goes away:
// a reader that stops reading an output, a terminal that stops reading at
// the end, a host whose memory fails at any one allocation, the desktop
// that goes away under the window (Xvfb killed, the window destroyed by
// another program), and settings named as the user gave them.  Every run
// is a process of its own in a folder of its own; every wait is for
// something the test can see, with a deadline only a hang reaches.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/machine/clock.h"
#include "support/child.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Generous: only a run that hangs reaches it.
constexpr int Deadline = 60000;

std::int64_t NowMs() { return vpc::MonotonicMs(); }

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Given(const char* name, const char* built) {
    const char* given = std::getenv(name);
    return given != nullptr && *given != '\0' ? given : built;
}

const std::string& Program() {
    static const std::string program = Given("ZELMOT_HOSTILE_PROGRAM", ZELMOT_EXE_PATH);
    return program;
}

const std::string& Trailer() {
    static const std::string trailer = ReadAll(Given("ZELMOT_HOSTILE_TRAILER", ZELMOT_TEST_TRAILER));
    return trailer;
}

// What this build has, from --version.
bool Built(const std::string& part) {
    static const std::string version = [] {
        std::string text;
        if (FILE* p = popen((Program() + " --version 2>/dev/null").c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
            pclose(p);
        }
        return text.substr(0, text.find("built without"));
    }();
    return version.find(part) != std::string::npos;
}

bool OnPath(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A folder of the test's own with the asset file in it, removed at the end.
class Folder : public zelmot::support::Scratch {
public:
    Folder() : Scratch("zelmot-wayout") { WriteAll(path() / "zelmot.exe", Trailer()); }
};

// Temporary files of outputs (".NAME.XXXXXX") left anywhere in the folder.
std::vector<std::string> HiddenFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.' && name != ".stdout" && name != ".stderr") names.push_back(name);
    }
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string LastTraceLine(const fs::path& trace) {
    const auto lines = Lines(ReadAll(trace));
    return lines.empty() ? "" : lines.back();
}

std::string ExitEvent(int code) { return "{\"ev\":\"exit\",\"code\":" + std::to_string(code) + "}"; }

[[maybe_unused]] bool IsCompletePng(const std::string& png) {
    static const std::string signature = "\x89PNG\r\n\x1a\n", end = "IEND\xae\x42\x60\x82";
    return png.size() > 40 && png.compare(0, signature.size(), signature) == 0 &&
           png.compare(png.size() - end.size(), end.size(), end) == 0;
}

bool IsCompleteGif(const std::string& gif) {
    return gif.size() > 13 && gif.compare(0, 6, "GIF89a") == 0 && gif.back() == ';';
}

struct Outcome {
    int exitCode = -1;  // -1 when ended by a signal, or not at all
    int signal = 0;
    bool ended = false;
    std::string out, err;
};

// The machine's directory is the case's folder, unless env names another.
std::vector<std::string> Strings(const Env& env) {
    std::vector<std::string> strings{"PATH=/usr/bin:/bin"};
    if (env.count("ZELMOT_DIR") == 0) strings.push_back("ZELMOT_DIR=.");
    for (const auto& [k, v] : env) strings.push_back(k + "=" + v);
    return strings;
}

// The program in the folder, with exactly this environment, as a shell
// starts a job.
zelmot::support::ChildOptions Options(const Folder& folder, const Env& env, const std::vector<std::string>& args) {
    zelmot::support::ChildOptions options;
    options.program = Program();
    options.argv = {"zelmot.exe"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = Strings(env);
    options.folder = folder.path();
    return options;
}

std::string Said(const zelmot::support::ChildEnd& end) {
    if (end.hung) return "still running";
    return end.signal ? "signal " + std::to_string(end.signal) : "exit code " + std::to_string(end.exitCode);
}

// The program in a session of its own (no terminal); standard output and
// error kept beside it.
class Process {
public:
    Process(const Folder& folder, const Env& env, const std::vector<std::string>& args = {})
        : folder_(folder), child_(Streams(Options(folder, env, args), folder)) {}

    bool Running() { return child_.Running(); }
    void Signal(int signal) const { child_.Signal(signal); }
    pid_t pid() const { return child_.pid(); }

    // The end of the run; one that has not come by the deadline is killed.
    Outcome Wait(int timeoutMs = Deadline) {
        const zelmot::support::ChildEnd end = child_.WaitFor(std::chrono::steady_clock::now() +
                                                             std::chrono::milliseconds(timeoutMs));
        Outcome o;
        if (end.hung) {
            // Where it hangs, for the report, when gdb is there to say.
            if (OnPath("gdb")) {
                const std::string where = "gdb -q -batch -p " + std::to_string(pid()) +
                                          " -ex 'thread apply all bt 25' 2>/dev/null | grep -E '^(#|Thread)' >&2";
                (void)std::system(where.c_str());
            }
            child_.Kill();
        } else {
            o.ended = true;
            o.exitCode = end.exitCode;
            o.signal = end.signal;
        }
        o.out = ReadAll(folder_ / ".stdout");
        o.err = ReadAll(folder_ / ".stderr");
        return o;
    }

private:
    static zelmot::support::ChildOptions Streams(zelmot::support::ChildOptions options, const Folder& folder) {
        options.out = folder / ".stdout";
        options.err = folder / ".stderr";
        return options;
    }

    const Folder& folder_;
    zelmot::support::Child child_;
};

// The program on a pseudo-terminal of its own (standard error too), as a
// user starts it from a shell.
class PtyRun {
public:
    PtyRun(const Folder& folder, Env env, const std::vector<std::string>& args, int columns = 120, int rows = 40)
        : child_(OnTerminal(folder, std::move(env), args, columns, rows)) {}

    // Reads what the program writes until text shows up after what was seen.
    bool ReadUntil(const std::string& text, int timeoutMs = Deadline) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (screen_.find(text, seen_) == std::string::npos) {
            if (!child_.Read(screen_, end)) return false;
        }
        seen_ = screen_.find(text, seen_) + text.size();
        return true;
    }
    void Type(const std::string& keys) { child_.Type(keys); }
    void Signal(int signal) const { child_.Signal(signal); }

    // Waits for the end, reading the terminal or not; then takes all it holds.
    zelmot::support::ChildEnd Wait(bool reading, int timeoutMs = Deadline) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const zelmot::support::ChildEnd e = child_.WaitFor(end, reading ? &screen_ : nullptr);
        if (!e.hung && !reading) {
            while (child_.Read(screen_, std::chrono::steady_clock::now() + std::chrono::milliseconds(200))) {
            }
        }
        return e;
    }

    const std::string& screen() const { return screen_; }
    const termios& before() const { return child_.before(); }
    termios Now() const { return child_.Now(); }

private:
    static zelmot::support::ChildOptions OnTerminal(const Folder& folder, Env env, const std::vector<std::string>& args,
                                                    int columns, int rows) {
        env.emplace("TERM", "xterm-256color");
        zelmot::support::ChildOptions options = Options(folder, env, args);
        options.terminal = zelmot::support::ChildOptions::Terminal{columns, rows};
        return options;
    }

    zelmot::support::Child child_;
    std::string screen_;
    std::size_t seen_ = 0;
};

const std::string EnterAlternate = "\x1b[?1049h";
const std::string LeaveAlternate = "\x1b[?1049l";
const std::string HalfBlock = "\u2580";

// ---- an output whose reader stops ----------------------------------------------

// A FIFO whose reader is there but takes nothing: held open by the test,
// with a one-page pipe that the program fills at once.
class StalledFifo {
public:
    explicit StalledFifo(const fs::path& path) {
        if (mkfifo(path.c_str(), 0644) != 0) std::abort();
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 || fcntl(fd_, F_SETPIPE_SZ, 4096) < 0) std::abort();
    }
    ~StalledFifo() { close(fd_); }
    StalledFifo(const StalledFifo&) = delete;
    StalledFifo& operator=(const StalledFifo&) = delete;

    // True once the pipe is full: the program's next write waits.
    bool Full(int timeoutMs = Deadline) const {
        for (const std::int64_t end = NowMs() + timeoutMs; NowMs() < end; usleep(2000)) {
            int queued = 0;
            if (ioctl(fd_, FIONREAD, &queued) == 0 && queued >= 4096) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
};

int CountLines(const std::string& text, const std::string& containing) {
    int n = 0;
    for (const std::string& line : Lines(text)) n += line.find(containing) != std::string::npos;
    return n;
}

// Held in a write to the stalled trace, the run still ends as each signal
// ends it: at once, its other outputs complete.  What the pipe did not take
// is lost to it alone; Ctrl-Break goes on to the credits and says so.
TEST(StalledReader, EverySignalStillEndsTheRun) {
    struct Case {
        int signal;
        int exitCode;  // -1: ended by the signal itself
    };
    const Case cases[] = {{SIGTERM, -1}, {SIGQUIT, -1}, {SIGHUP, -1}, {SIGUSR1, -1}, {SIGINT, 255}};
    for (const Case& c : cases) {
        const std::string name = strsignal(c.signal);
        Folder folder;
        StalledFifo fifo(folder / "t.jsonl");
        Process run(folder, {{"ZELMOT_VIDEO", "none"},
                             {"ZELMOT_SPEED", "max"},
                             {"ZELMOT_KEYS", "esc@100000"},
                             {"ZELMOT_TRACE", "t.jsonl"},
                             {"ZELMOT_SNAPSHOT_DIR", "d"},
                             {"ZELMOT_SNAPSHOT_AT", "exit"}});
        ASSERT_TRUE(fifo.Full()) << name << ": the trace never filled its pipe";
        run.Signal(c.signal);
        const Outcome o = run.Wait();
        ASSERT_TRUE(o.ended) << name << ": the run did not end";
        if (c.exitCode < 0) {
            EXPECT_EQ(o.signal, c.signal) << name;
            EXPECT_EQ(o.err, "") << name;
        } else {
            EXPECT_EQ(o.exitCode, c.exitCode) << name;
            EXPECT_EQ(CountLines(o.err, ""), 1) << name << ": " << o.err;
            EXPECT_EQ(CountLines(o.err, "ZELMOT_TRACE: cannot write \"t.jsonl\" (its reader stopped reading)"), 1)
                << name << ": " << o.err;
        }
        EXPECT_EQ(fs::file_size(folder / "d" / "exit.vram"), 64000u) << name;
        EXPECT_EQ(HiddenFiles(folder.path()), std::vector<std::string>{}) << name;
    }
}

// True once the process is inside the system call number.
bool InSystemCall(pid_t pid, long number) {
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    for (const std::int64_t end = NowMs() + Deadline; NowMs() < end; usleep(2000)) {
        std::ifstream in(path);
        long now = -1;
        if (in >> now && now == number) return true;
    }
    return false;
}

// True once the process has taken the signal (none of it pending).
bool Delivered(pid_t pid, int signal) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    for (const std::int64_t end = NowMs() + Deadline; NowMs() < end; usleep(2000)) {
        std::ifstream in(path);
        bool pending = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
                pending = pending || (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
            }
        }
        if (!pending) return true;
    }
    return false;
}

// A trace into a FIFO that no one opens holds the start-up in its open;
// a signal still ends the run there, and so does a second Ctrl-C, leaving
// nothing behind.
TEST(StalledReader, ASignalEndsAStartUpWaitingForAReader) {
    struct Case {
        const char* name;
        std::vector<int> signals;
        int signal;  // ended by it, or else
        int exitCode;
    };
    const Case cases[] = {{"SIGTERM", {SIGTERM}, SIGTERM, -1}, {"two Ctrl-C", {SIGINT, SIGINT}, 0, 255}};
    for (const Case& c : cases) {
        Folder folder;
        ASSERT_EQ(mkfifo((folder / "t.jsonl").c_str(), 0644), 0);
        Process run(folder, {{"ZELMOT_VIDEO", "none"},
                             {"ZELMOT_SPEED", "max"},
                             {"ZELMOT_KEYS", "esc@1"},
                             {"ZELMOT_TRACE", "t.jsonl"},
                             {"ZELMOT_RECORD", "r.gif"}});
        ASSERT_TRUE(InSystemCall(run.pid(), SYS_openat)) << c.name;
        for (const int signal : c.signals) {
            run.Signal(signal);
            ASSERT_TRUE(Delivered(run.pid(), signal)) << c.name;
        }
        const Outcome o = run.Wait();
        ASSERT_TRUE(o.ended) << c.name << ": the run did not end";
        EXPECT_EQ(o.signal, c.signal) << c.name;
        EXPECT_EQ(o.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(HiddenFiles(folder.path()), std::vector<std::string>{}) << c.name;
        EXPECT_FALSE(fs::exists(folder / "r.gif")) << c.name;
    }
}

// With the terminal display, a stalled trace keeps neither a key nor a stop
// from the run: Esc plays on to the credits, Ctrl-Z gives the terminal back,
// SIGTERM ends it, and the terminal is restored every time.
TEST(StalledReader, TheTerminalStillHasTheRun) {
    struct Case {
        const char* name;
        const char* typed;
        int signal;
    };
    const Case cases[] = {{"Esc", "\x1b", 0}, {"Ctrl-Z, then Esc", "\x1a", 0}, {"SIGTERM", "", SIGTERM}};
    for (const Case& c : cases) {
        Folder folder;
        StalledFifo fifo(folder / "t.jsonl");
        PtyRun run(folder, {}, {"--video=terminal", "--speed=max", "--trace=t.jsonl"});
        ASSERT_TRUE(run.ReadUntil(HalfBlock)) << c.name;
        ASSERT_TRUE(fifo.Full()) << c.name;
        const std::size_t typedAt = run.screen().size();
        run.Type(c.typed);
        if (c.signal) run.Signal(c.signal);
        if (c.typed[0] == '\x1a') {
            // The terminal given back (the stop itself goes nowhere: no shell
            // here takes it), then taken again.
            ASSERT_TRUE(run.ReadUntil(LeaveAlternate)) << c.name;
            ASSERT_TRUE(run.ReadUntil(EnterAlternate)) << c.name;
            ASSERT_TRUE(run.ReadUntil(HalfBlock)) << c.name;
            run.Type("\x1b");
        }
        const zelmot::support::ChildEnd end = run.Wait(true);
        ASSERT_FALSE(end.hung) << c.name << ": the run did not end";
        if (c.signal) {
            EXPECT_EQ(end.signal, c.signal) << c.name << " " << Said(end);
        } else {
            EXPECT_EQ(end.exitCode, 0) << c.name << " " << Said(end);
            const std::size_t leave = run.screen().rfind(LeaveAlternate);
            ASSERT_NE(leave, std::string::npos) << c.name;
            EXPECT_GT(leave, typedAt) << c.name;
            EXPECT_NE(run.screen().find("UFO:s are here!", leave), std::string::npos) << c.name;
            // Said once the terminal was the user's again: after the credits,
            // or when it was given back for the stop.
            const std::size_t given = run.screen().find(LeaveAlternate, typedAt);
            const std::size_t said = run.screen().find("--trace: cannot write \"t.jsonl\" (its reader stopped reading)",
                                                       typedAt);
            EXPECT_NE(said, std::string::npos) << c.name;
            EXPECT_GT(said, given) << c.name;
        }
        EXPECT_EQ(run.Now().c_lflag, run.before().c_lflag) << c.name;
        EXPECT_EQ(run.Now().c_iflag, run.before().c_iflag) << c.name;
    }
}

// ---- the terminal at the end ----------------------------------------------------

// A terminal that stops reading in the middle of a picture (a large one
// fills what the terminal holds many times over), and only reads again
// once the run is over, still gets the way back to its normal screen and
// the credits; nothing it has not read holds the end up.
TEST(TerminalAtTheEnd, AReaderThatPausesStillGetsTheWayBackAndTheCredits) {
    Folder folder;
    PtyRun run(folder, {}, {"--video=terminal", "--speed=max"}, 300, 100);
    ASSERT_TRUE(run.ReadUntil(HalfBlock));
    run.Type("\x1b");
    const zelmot::support::ChildEnd end = run.Wait(false);
    ASSERT_EQ(end.exitCode, 0) << Said(end);
    const std::string& screen = run.screen();
    const std::size_t leave = screen.rfind(LeaveAlternate);
    ASSERT_NE(leave, std::string::npos) << "the terminal was left in the alternate screen";
    EXPECT_NE(screen.rfind("\x1b[?25h", leave), std::string::npos) << "the cursor shown again";
    EXPECT_NE(screen.find("\u250c\u2500\u2500", leave), std::string::npos) << "the credits' box";
    EXPECT_NE(screen.find("UFO:s are here!", leave), std::string::npos);
    EXPECT_EQ(run.Now().c_lflag, run.before().c_lflag);
}

// ---- lines the user sees, naming what the user wrote --------------------------

// A failed output's line, written while the terminal display has the
// screen, would go with the alternate screen: it comes after the credits,
// once the terminal is the user's again.
TEST(Messages, WrittenDuringTheTerminalDisplayAppearAfterIt) {
    Folder folder;
    PtyRun run(folder, {}, {"--video=terminal", "--speed=max", "--keys=esc@30", "--trace=/dev/full"});
    const zelmot::support::ChildEnd end = run.Wait(true);
    ASSERT_EQ(end.exitCode, 0) << Said(end);
    const std::string& screen = run.screen();
    const std::size_t enter = screen.find(EnterAlternate);
    const std::size_t leave = screen.rfind(LeaveAlternate);
    ASSERT_NE(enter, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    const std::string line = "zelmot: --trace: cannot write \"/dev/full\" (" + std::string(std::strerror(ENOSPC)) +
                             "); trace stopped";
    const std::size_t said = screen.find(line);
    ASSERT_NE(said, std::string::npos) << screen.substr(leave);
    EXPECT_GT(said, screen.find("UFO:s are here!", leave)) << "under the credits";
    EXPECT_EQ(screen.find(line, said + 1), std::string::npos) << "once";
}

// The lines of a run name a setting as it was given: the option, or the
// variable.
TEST(Messages, NameTheSettingAsItWasGiven) {
    struct Case {
        Env env;
        std::vector<std::string> args;
        const char* line;  // the start of the one line on standard error
        int exitCode;
    };
    const Case cases[] = {
        {{}, {"--trace=/dev/full"}, "zelmot: --trace: cannot write \"/dev/full\"", 0},
        {{{"ZELMOT_TRACE", "/dev/full"}}, {}, "zelmot: ZELMOT_TRACE: cannot write \"/dev/full\"", 0},
        {{}, {"--snapshot-dir=d", "--snapshot-at=exit"}, "zelmot: --snapshot-dir: cannot write snapshot", 0},
        {{{"ZELMOT_SNAPSHOT_DIR", "d"}, {"ZELMOT_SNAPSHOT_AT", "exit"}},
         {},
         "zelmot: ZELMOT_SNAPSHOT_DIR: cannot write",
         0},
        // A window asked for by name that cannot be had is refused, as the
        // terminal is: no desktop is named here.
        {{}, {"--video=window"}, "zelmot: --video=window: no window (", 64},
        {{{"ZELMOT_VIDEO", "window"}}, {}, "zelmot: ZELMOT_VIDEO=window: no window (", 64},
    };
    for (const Case& c : cases) {
        Folder folder;
        fs::create_directory(folder / "d");
        fs::create_symlink("/dev/full", folder / "d" / "exit.dac");
        Env env = c.env;
        env.emplace("ZELMOT_VIDEO", "none");
        env.emplace("ZELMOT_SPEED", "max");
        env.emplace("ZELMOT_KEYS", "esc@1");
        std::vector<std::string> args = c.args;
        Process run(folder, env, args);
        const Outcome o = run.Wait();
        EXPECT_EQ(o.exitCode, c.exitCode) << c.line << ": " << o.err;
        EXPECT_EQ(CountLines(o.err, ""), 1) << c.line << ": " << o.err;
        EXPECT_EQ(o.err.rfind(c.line, 0), 0u) << o.err;
    }
}

// ---- the host out of memory at any one allocation --------------------------------

// Every allocation of a run with every output on, failed one at a time: the
// run ends in one of its own ways and no other.  It plays on, its outputs
// exactly those of a run that met no failure (the way out's reserve took
// it); the heap is full (203); or the host is out of memory (71, one line,
// its outputs completed).  Never an abort, a signal or a temporary file.
TEST(HostOutOfMemory, AtEveryAllocationTheRunEndsInOneOfItsOwnWays) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator comes first: no allocation can be failed in front of it";
#else
    Env env = {{"ZELMOT_VIDEO", "none"},         {"ZELMOT_SPEED", "max"},      {"ZELMOT_KEYS", "esc@30"},
               {"ZELMOT_TRACE", "t.jsonl"},      {"ZELMOT_SNAPSHOT_DIR", "d"}, {"ZELMOT_SNAPSHOT_AT", "mode,exit"},
               {"LD_PRELOAD", ZELMOT_FAIL_ALLOC}};
    const bool recording = Built("GIF recording");
    if (recording) env.emplace("ZELMOT_RECORD", "r.gif");

    Folder reference;
    Env counting = env;
    counting["ALLOCATIONS_TO"] = (reference / "allocations").string();
    {
        Process run(reference, counting);
        const Outcome o = run.Wait();
        ASSERT_EQ(o.exitCode, 0) << o.err;
    }
    const long allocations = std::atol(ReadAll(reference / "allocations").c_str());
    ASSERT_GT(allocations, 50) << "the preloaded allocator saw nothing";
    const std::string trace = ReadAll(reference / "t.jsonl");
    std::map<std::string, std::string> snapshots;
    for (const auto& entry : fs::directory_iterator(reference / "d")) {
        snapshots[entry.path().filename().string()] = ReadAll(entry.path());
    }

    // The recording's pictures follow the clock: a few more points, for a
    // run that makes more of them.
    const long points = allocations + 20;
    std::map<int, int> outcomes;
    constexpr int Together = 4;
    for (long first = 1; first <= points; first += Together) {
        std::vector<std::unique_ptr<Folder>> folders;
        std::vector<std::unique_ptr<Process>> runs;
        for (long at = first; at < first + Together && at <= points; ++at) {
            Env failing = env;
            failing["FAIL_AT"] = std::to_string(at);
            folders.push_back(std::make_unique<Folder>());
            runs.push_back(std::make_unique<Process>(*folders.back(), failing));
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Folder& folder = *folders[i];
            const Outcome o = runs[i]->Wait();
            const std::string what = "allocation " + std::to_string(first + static_cast<long>(i)) + ": exit " +
                                     std::to_string(o.exitCode) + ", signal " + std::to_string(o.signal) + ", " +
                                     o.err.substr(0, 300);
            ASSERT_TRUE(o.ended) << what;
            ASSERT_EQ(o.signal, 0) << what;
            ++outcomes[o.exitCode];
            EXPECT_EQ(HiddenFiles(folder.path()), std::vector<std::string>{}) << what;
            const bool traced = fs::exists(folder / "t.jsonl");
            switch (o.exitCode) {
                case 0: {
                    EXPECT_EQ(o.err, "") << what;
                    EXPECT_TRUE(ReadAll(folder / "t.jsonl") == trace) << what;
                    for (const auto& [name, bytes] : snapshots) {
                        const std::string got = ReadAll(folder / "d" / name);
                        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
                            // A text screen's cursor blinks with the refreshes, which follow the clock.
                            EXPECT_TRUE(IsCompletePng(got)) << what << ": " << name;
                        } else {
                            EXPECT_TRUE(got == bytes) << what << ": " << name;
                        }
                    }
                    if (recording) {
                        EXPECT_TRUE(IsCompleteGif(ReadAll(folder / "r.gif"))) << what;
                    }
                    break;
                }
                case 203:
                    EXPECT_EQ(o.err,
                              "zelmot: the host has no memory left for the intro's buffers (a memory limit "
                              "such as ulimit -v)\n")
                        << what;
                    EXPECT_EQ(LastTraceLine(folder / "t.jsonl"), ExitEvent(203)) << what;
                    break;
                case 71:
                    EXPECT_EQ(o.err,
                              "zelmot: the host has no memory left for the program: the run ends (exit code 71)\n")
                        << what;
                    // Out of memory before the run started: nothing of it is left.
                    if (traced) {
                        EXPECT_EQ(LastTraceLine(folder / "t.jsonl"), ExitEvent(71)) << what;
                        EXPECT_EQ(ReadAll(folder / "d" / "exit.vram").size(), 64000u) << what;
                        if (recording) {
                            EXPECT_TRUE(IsCompleteGif(ReadAll(folder / "r.gif"))) << what;
                        }
                    } else {
                        EXPECT_FALSE(fs::exists(folder / "r.gif")) << what;
                        EXPECT_FALSE(fs::exists(folder / "d" / "exit.vram")) << what;
                    }
                    break;
                default: ADD_FAILURE() << what;
            }
        }
    }
    EXPECT_GT(outcomes[71], 0);
    for (const auto& [code, runs] : outcomes) std::printf("exit %d: %d runs\n", code, runs);
#endif
}

// With the terminal display, wherever the host's memory fails the terminal
// gets its modes and its normal screen back.
TEST(HostOutOfMemory, AtEveryAllocationTheTerminalIsRestored) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator comes first: no allocation can be failed in front of it";
#else
    const std::vector<std::string> args = {"--video=terminal", "--speed=max", "--keys=esc@30"};
    long allocations = 0;
    {
        Folder folder;
        PtyRun run(folder, {{"LD_PRELOAD", ZELMOT_FAIL_ALLOC}, {"ALLOCATIONS_TO", (folder / "allocations").string()}},
                   args, 80, 25);
        const zelmot::support::ChildEnd end = run.Wait(true);
        ASSERT_EQ(end.exitCode, 0) << Said(end);
        allocations = std::atol(ReadAll(folder / "allocations").c_str());
    }
    ASSERT_GT(allocations, 20) << "the preloaded allocator saw nothing";
    constexpr int Together = 8;  // each run mostly waits on its terminal
    for (long first = 1; first <= allocations + 20; first += Together) {
        std::vector<std::unique_ptr<Folder>> folders;
        std::vector<std::unique_ptr<PtyRun>> runs;
        for (long at = first; at < first + Together; ++at) {
            folders.push_back(std::make_unique<Folder>());
            runs.push_back(std::make_unique<PtyRun>(*folders.back(),
                                                    Env{{"LD_PRELOAD", ZELMOT_FAIL_ALLOC},
                                                        {"FAIL_AT", std::to_string(at)}},
                                                    args, 80, 25));
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            PtyRun& run = *runs[i];
            const zelmot::support::ChildEnd end = run.Wait(true);
            const std::string what = "allocation " + std::to_string(first + static_cast<long>(i)) + ": " + Said(end);
            ASSERT_TRUE(!end.hung && end.signal == 0) << what;
            const int code = end.exitCode;
            EXPECT_TRUE(code == 0 || code == 71 || code == 203) << what;
            EXPECT_EQ(run.Now().c_lflag, run.before().c_lflag) << what << ": the terminal's modes";
            const std::size_t enter = run.screen().rfind(EnterAlternate);
            EXPECT_TRUE(enter == std::string::npos || run.screen().find(LeaveAlternate, enter) != std::string::npos)
                << what << ": left in the alternate screen";
            EXPECT_EQ(HiddenFiles(folders[i]->path()), std::vector<std::string>{}) << what;
        }
    }
#endif
}

// ---- the desktop going away -----------------------------------------------------

// An X server of the test's own that the test may kill.  Its number is
// taken far from the low ones other servers on the machine pick for
// themselves (-displayfd starts at 0): one of theirs leaving takes its
// socket's name with it, and a client of this one would then meet theirs.
class Xvfb {
public:
    Xvfb() {
        static int started = 0;
        for (int tries = 0; tries < 20 && display_.empty(); ++tries) {
            Start(300 + (getpid() * 31 + started++ * 7) % 600);
            if (!display_.empty() && !Answers()) Stop();
        }
    }
    ~Xvfb() { Stop(); }
    const std::string& display() const { return display_; }
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // xdotool on this server; true when it succeeded.
    bool Tool(const std::string& arguments) const {
        return std::system(("DISPLAY=" + display_ + " xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }
    bool TitleIs(const std::string& title) const {
        for (const std::int64_t end = NowMs() + Deadline; NowMs() < end; usleep(50000)) {
            if (Tool("search --name '^" + title + "$'")) return true;
        }
        return false;
    }

private:
    // Ready once it writes its number; a number taken makes it end at once.
    void Start(int number) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string display = ":" + std::to_string(number);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            dup2(null, STDOUT_FILENO);
            // -noreset: a server whose last client leaves starts itself
            // anew, refusing the next for a while.
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number and its newline come in two writes: the pipe stays
        // open for both (the second meeting a closed pipe ends the server).
        std::string written;
        for (const std::int64_t end = NowMs() + Deadline; written.find('\n') == std::string::npos;) {
            pollfd p{fds[0], POLLIN, 0};
            char bytes[16];
            const std::int64_t left = end - NowMs();
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
            const ssize_t n = read(fds[0], bytes, sizeof bytes);
            if (n <= 0) break;
            written.append(bytes, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (written.find('\n') != std::string::npos) {
            display_ = display;
        } else {
            Kill();
        }
    }
    // Both of its sockets, the abstract one that clients try first and the
    // file, are its own.
    bool Answers() const {
        const std::string path = "/tmp/.X11-unix/X" + display_.substr(1);
        for (const bool abstract : {true, false}) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                                       (abstract ? 1 : 0));
            const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
            close(fd);
            if (!ok) return false;
        }
        return true;
    }
    void Stop() {
        Kill();
        display_.clear();
    }

    pid_t pid_ = -1;
    std::string display_;
};

class DesktopGoesAway : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Built("window")) GTEST_SKIP() << "this build has no window";
        if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        x_ = std::make_unique<Xvfb>();
        if (x_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
    }

    // A window run with every output on; args add to them.  The window is
    // asked for by name: a run that cannot have it ends at once, never
    // playing on without one.
    std::unique_ptr<Process> Start(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--video=window", "--trace=t.jsonl", "--snapshot-dir=d",
                                         "--snapshot-at=30,exit"};
        if (Built("GIF recording")) args.push_back("--record=r.gif");
        args.insert(args.end(), extra.begin(), extra.end());
        // SDL's libraries keep what a leak checker would call leaks.
        return std::make_unique<Process>(folder_,
                                         Env{{"DISPLAY", x_->display()},
                                             {"HOME", folder_.path().string()},
                                             {"LSAN_OPTIONS", "detect_leaks=0"}},
                                         args);
    }
    // The run's outputs, complete, its trace ending with code.
    void ExpectOutputsComplete(int code) {
        EXPECT_EQ(LastTraceLine(folder_ / "t.jsonl"), ExitEvent(code));
        EXPECT_EQ(fs::file_size(folder_ / "d" / "exit.vram"), 64000u);
        EXPECT_TRUE(fs::exists(folder_ / "d" / "exit.json"));
        if (Built("GIF recording")) {
            EXPECT_TRUE(IsCompleteGif(ReadAll(folder_ / "r.gif")));
        }
        EXPECT_EQ(HiddenFiles(folder_.path()), std::vector<std::string>{});
    }
    // Frame 30's snapshot is there: the animation is under way.
    bool InTheAnimation(Process& run) {
        for (const std::int64_t end = NowMs() + Deadline; NowMs() < end && run.Running(); usleep(10000)) {
            if (fs::exists(folder_ / "d" / "frame-000030.json")) return true;
        }
        return false;
    }

    Folder folder_;
    std::unique_ptr<Xvfb> x_;
};

TEST_F(DesktopGoesAway, TheXServerKilledInTheAnimationEndsTheRunAsClosingTheWindow) {
    auto run = Start({});
    ASSERT_TRUE(InTheAnimation(*run)) << run->Wait(0).err;
    x_->Kill();
    const Outcome o = run->Wait();
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.exitCode, 255) << o.signal;
    EXPECT_EQ(o.err, "zelmot: the display went away (X server on DISPLAY=" + x_->display() + " closed)\n");
    EXPECT_EQ(o.out, "");
    ExpectOutputsComplete(255);
}

TEST_F(DesktopGoesAway, TheXServerKilledInTheHoldEndsItAsAKeyWould) {
    auto run = Start({"--speed=max", "--keys=esc@30", "--hold=key"});
    ASSERT_TRUE(x_->TitleIs("Zelmot \\(any key closes\\)")) << run->Wait(0).err;
    x_->Kill();
    const Outcome o = run->Wait();
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.exitCode, 0) << o.signal;
    EXPECT_EQ(o.err, "zelmot: the display went away (X server on DISPLAY=" + x_->display() + " closed)\n");
    ExpectOutputsComplete(0);
}

TEST_F(DesktopGoesAway, TheWindowDestroyedByAnotherProgramEndsTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {{"in the animation", {}, 255},
                          {"in the hold", {"--speed=max", "--keys=esc@30", "--hold=key"}, 0}};
    for (const Case& c : cases) {
        fs::remove_all(folder_ / "d");
        auto run = Start(c.args);
        if (c.code == 0) {
            ASSERT_TRUE(x_->TitleIs("Zelmot \\(any key closes\\)")) << c.name << ": " << run->Wait(0).err;
        } else {
            ASSERT_TRUE(InTheAnimation(*run)) << c.name << ": " << run->Wait(0).err;
        }
        ASSERT_TRUE(x_->Tool("search --name '^Zelmot' windowclose")) << c.name;
        const Outcome o = run->Wait();
        ASSERT_TRUE(o.ended) << c.name;
        EXPECT_EQ(o.exitCode, c.code) << c.name << " " << o.signal;
        EXPECT_EQ(o.err, "zelmot: the display went away (its window was destroyed by another program)\n") << c.name;
        ExpectOutputsComplete(c.code);
    }
}

// A Wayland compositor (weston, drawing into the test's X server) that the
// test may kill; the window is on it alone.
class Weston {
public:
    explicit Weston(const std::string& xDisplay) {
        char folder[] = "/tmp/zelmot-wayland-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        runtime_ = folder;
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            dup2(null, STDOUT_FILENO);
            setenv("DISPLAY", xDisplay.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            execlp("weston", "weston", "--backend=x11-backend.so", "--socket=zelmot-test", "--idle-time=0",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once its socket is there.
        for (const std::int64_t end = NowMs() + Deadline; NowMs() < end; usleep(10000)) {
            if (fs::exists(runtime_ + "/zelmot-test")) {
                ready_ = true;
                break;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
        }
    }
    ~Weston() {
        Kill();
        std::error_code ignored;
        if (!runtime_.empty()) fs::remove_all(runtime_, ignored);
    }
    bool ready() const { return ready_; }
    const std::string& runtime() const { return runtime_; }
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string runtime_;
    bool ready_ = false;
};

TEST_F(DesktopGoesAway, TheWaylandCompositorGoneEndsTheRun) {
    if (!OnPath("weston")) GTEST_SKIP() << "needs weston";
    Weston compositor(x_->display());
    if (!compositor.ready()) GTEST_SKIP() << "weston did not start";
    std::vector<std::string> args = {"--video=window", "--trace=t.jsonl", "--snapshot-dir=d", "--snapshot-at=30,exit"};
    if (Built("GIF recording")) args.push_back("--record=r.gif");
    Process run(folder_,
                {{"WAYLAND_DISPLAY", "zelmot-test"},
                 {"XDG_RUNTIME_DIR", compositor.runtime()},
                 {"HOME", folder_.path().string()},
                 {"LSAN_OPTIONS", "detect_leaks=0"}},
                args);
    ASSERT_TRUE(InTheAnimation(run)) << run.Wait(0).err;
    compositor.Kill();
    const Outcome o = run.Wait();
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.exitCode, 255) << o.signal;
    EXPECT_EQ(o.err, "zelmot: the display went away (Wayland compositor on WAYLAND_DISPLAY=zelmot-test closed)\n");
    ExpectOutputsComplete(255);
}

}  // namespace
