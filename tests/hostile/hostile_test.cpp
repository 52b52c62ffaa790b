// The built program in hostile surroundings: asset files that are missing,
// unreadable, cut short or changed under it, malformed settings, and SIGTERM
// at every phase of a run.  Each run is a separate process in a folder of its
// own; the program itself is started from where it was built, so the
// "zelmot.exe" in the folder can be anything the case needs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// The program and its trailer: the build's, or copies named in the
// environment (the check that runs these cases from a private folder).
std::string Given(const char* name, const char* built) {
    const char* given = std::getenv(name);
    return given != nullptr && *given != '\0' ? given : built;
}

// The valid 28402-byte trailer the program was built with.
const std::string& Trailer() {
    static const std::string trailer = ReadAll(Given("ZELMOT_HOSTILE_TRAILER", ZELMOT_TEST_TRAILER));
    return trailer;
}

class Folder {
public:
    Folder() {
        std::string name = Given("TMPDIR", "/tmp") + "/zelmot-hostile-XXXXXX";
        if (mkdtemp(name.data()) == nullptr) std::abort();
        path_ = name;
    }
    ~Folder() {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

struct Outcome {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// A run of the program with exactly this environment (and PATH), in folder,
// standard output and error kept in files beside it.
class Process {
public:
    Process(const Folder& folder, const Env& env) : folder_(folder) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder.path().c_str()) != 0) _exit(126);
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<std::string> strings{"PATH=/usr/bin:/bin"};
            for (const auto& [k, v] : env) strings.push_back(k + "=" + v);
            std::vector<char*> envp;
            for (auto& s : strings) envp.push_back(s.data());
            envp.push_back(nullptr);
            const std::string program = Given("ZELMOT_HOSTILE_PROGRAM", ZELMOT_EXE_PATH);
            char* argv[] = {const_cast<char*>("zelmot.exe"), nullptr};
            setsid();  // no controlling terminal
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
    }
    ~Process() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool Running() {
        if (!done_ && waitpid(pid_, &status_, WNOHANG) != 0) done_ = true;
        return !done_;
    }
    void Signal(int signal) const { kill(pid_, signal); }

    // Waits for the end of the run; a run that hangs is killed and fails.
    Outcome Wait(std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the run did not end within " << limit.count() << " s";
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
                done_ = true;
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        Outcome o;
        if (WIFEXITED(status_)) o.exitCode = WEXITSTATUS(status_);
        if (WIFSIGNALED(status_)) o.signal = WTERMSIG(status_);
        o.out = ReadAll(folder_ / ".stdout");
        o.err = ReadAll(folder_ / ".stderr");
        return o;
    }

    // True while the process holds the file open.
    bool HoldsOpen(const fs::path& file) const {
        const std::string proc = "/proc/" + std::to_string(pid_) + "/fd";
        DIR* dir = opendir(proc.c_str());
        if (dir == nullptr) return false;
        bool found = false;
        std::error_code ec;
        while (const dirent* entry = readdir(dir)) {
            const fs::path link = fs::read_symlink(proc + "/" + entry->d_name, ec);
            if (!ec && link == file) found = true;
        }
        closedir(dir);
        return found;
    }

    // Waits until the process has opened the file and closed it again
    // (polled every millisecond).
    bool WaitUntilOpenedAndClosed(const fs::path& file, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool seenOpen = false;
        while (std::chrono::steady_clock::now() < deadline && Running()) {
            const bool open = HoldsOpen(file);
            if (seenOpen && !open) return true;
            seenOpen = seenOpen || open;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

private:
    const Folder& folder_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
};

// A snapshot file made a FIFO with a one-page pipe: the program, writing its
// 64000 bytes there, stops at that point of the run until Release.  Nothing
// depends on timing.
class Gate {
public:
    explicit Gate(const fs::path& path) {
        if (mkfifo(path.c_str(), 0644) != 0) std::abort();
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 || fcntl(fd_, F_SETPIPE_SZ, 4096) < 0) std::abort();
    }
    ~Gate() {
        if (fd_ >= 0) close(fd_);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // True once the program is held at the gate.
    bool Reached(std::chrono::seconds limit = 20s) {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(limit.count() * 1000)) == 1 && (p.revents & POLLIN);
    }
    // Lets the program write the rest.
    void Release() {
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        }
    }

private:
    int fd_ = -1;
};

std::vector<std::string> TraceLines(const Folder& folder) {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(folder / "t.jsonl"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& event) {
    const std::string prefix = "{\"ev\":\"" + event + "\"";
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The values of the trace's "length" events, in order.
std::vector<unsigned long> Lengths(const std::vector<std::string>& lines) {
    std::vector<unsigned long> values;
    const std::string prefix = "{\"ev\":\"length\",\"value\":";
    for (const std::string& l : lines) {
        if (l.rfind(prefix, 0) == 0) values.push_back(std::stoul(l.substr(prefix.size())));
    }
    return values;
}

std::string ExitEvent(int code) { return "{\"ev\":\"exit\",\"code\":" + std::to_string(code) + "}"; }

// "Runtime error NNN at XXXX:XXXX." and CR LF, upper-case hex digits.
bool IsErrorReport(const std::string& out, int number) {
    char start[32];
    std::snprintf(start, sizeof start, "Runtime error %03d at ", number);
    const std::string prefix = start;
    if (out.size() != prefix.size() + 12 || out.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string location = out.substr(prefix.size(), 9);
    for (std::size_t i = 0; i < location.size(); ++i) {
        const char c = location[i];
        const bool ok = i == 4 ? c == ':' : (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
        if (!ok) return false;
    }
    return out.compare(out.size() - 3, 3, ".\r\n") == 0;
}

Env Headless(Env extra = {}) {
    extra.emplace("ZELMOT_VIDEO", "none");
    extra.emplace("ZELMOT_SPEED", "max");
    extra.emplace("ZELMOT_KEYS", "esc@1");
    extra.emplace("ZELMOT_TRACE", "t.jsonl");
    extra.emplace("ZELMOT_SNAPSHOT_DIR", "d");
    extra.emplace("ZELMOT_SNAPSHOT_AT", "exit");
    return extra;
}

// ---- the asset file as found -------------------------------------------------

struct AssetCase {
    const char* name;
    std::function<void(const Folder& run, const Folder& elsewhere)> arrange;
    int code;
    int opens;  // how far the run got: 1 picture loader, 2 sprite loader too
    int vrams;  // 200 for the reveal, then one a frame
};
void PrintTo(const AssetCase& c, std::ostream* os) { *os << c.name; }

void PutAsset(const fs::path& path, const std::string& bytes) { WriteAll(path, bytes); }

std::string Tail(std::size_t n) { return Trailer().substr(Trailer().size() - n); }

class AssetFile : public ::testing::TestWithParam<AssetCase> {};

TEST_P(AssetFile, EndsAsDosWouldWithTheReportOnStandardOutputOnly) {
    const AssetCase& c = GetParam();
    Folder folder, elsewhere;
    c.arrange(folder, elsewhere);
    Process run(folder, Headless());
    const Outcome o = run.Wait();

    EXPECT_EQ(o.exitCode, c.code);
    EXPECT_EQ(o.err, "");
    if (c.code == 0) {
        EXPECT_EQ(o.out, "");
    } else {
        EXPECT_TRUE(IsErrorReport(o.out, c.code)) << '"' << o.out << '"';
    }
    const auto lines = TraceLines(folder);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ExitEvent(c.code));
    EXPECT_EQ(Count(lines, "open"), c.opens);
    EXPECT_EQ(Count(lines, "vram"), c.vrams);
    EXPECT_TRUE(fs::exists(folder / "d" / "exit.json"));
}

// DOS has no links: a symbolic link is followed to the file it names.  Access
// mode 2 needs write access, and the host lets root read and write anything,
// so a file without any write bit counts as read-only (5), also for root.
const AssetCase assetCases[] = {
    {"Missing", [](const Folder&, const Folder&) {}, 2, 1, 0},
    {"Directory", [](const Folder& f, const Folder&) { fs::create_directory(f / "zelmot.exe"); }, 5, 1, 0},
    {"NoPermissionsAtAll",
     [](const Folder& f, const Folder&) {
         PutAsset(f / "zelmot.exe", Trailer());
         fs::permissions(f / "zelmot.exe", fs::perms::none);
     },
     5, 1, 0},
    {"ReadOnly",
     [](const Folder& f, const Folder&) {
         PutAsset(f / "zelmot.exe", Trailer());
         fs::permissions(f / "zelmot.exe", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
     },
     5, 1, 0},
    {"SymbolicLinkToAFileElsewhere",
     [](const Folder& f, const Folder& e) {
         PutAsset(e / "assets.bin", Trailer());
         fs::create_symlink(e / "assets.bin", f / "zelmot.exe");
     },
     0, 2, 267},
    {"DanglingSymbolicLink",
     [](const Folder& f, const Folder& e) { fs::create_symlink(e / "gone.bin", f / "zelmot.exe"); }, 2, 1, 0},
    {"Empty", [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", ""); }, 100, 1, 0},
    {"OneByteShortOfThePicture", [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", Tail(27001)); },
     100, 1, 0},
    {"PictureAndPaletteOnly", [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", Tail(27002)); },
     100, 2, 200},
    {"OneByteShortOfTheSprite", [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", Tail(28401)); },
     100, 2, 200},
    {"TheTrailerAlone", [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", Trailer()); }, 0, 2, 267},
    {"AnythingBeforeTheTrailer",
     [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", std::string(5000, '\xFF') + Trailer()); }, 0,
     2, 267},
};
INSTANTIATE_TEST_SUITE_P(Hostile, AssetFile, ::testing::ValuesIn(assetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the asset file changed between the two loaders ----------------------------

struct ChangeCase {
    const char* name;
    std::function<void(const fs::path& asset)> change;
    unsigned long spriteLength;  // what the sprite loader finds
    int code;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

constexpr std::size_t Prefix = 500;  // junk before the trailer in the file as started

class ChangedBetweenLoaders : public ::testing::TestWithParam<ChangeCase> {};

// At period speed the reveal alone takes over a second, and the program is
// never ahead of the clock: the change lands well inside the gap between the
// picture loader closing the file and the sprite loader opening it.
TEST_P(ChangedBetweenLoaders, TheSpriteLoaderSeesTheFileAsItIsThen) {
    const ChangeCase& c = GetParam();
    Folder folder;
    const fs::path asset = folder / "zelmot.exe";
    PutAsset(asset, std::string(Prefix, '\x07') + Trailer());
    Process run(folder, Headless({{"ZELMOT_SPEED", "period"}}));
    ASSERT_TRUE(run.WaitUntilOpenedAndClosed(fs::canonical(asset))) << "the picture loader never finished";
    c.change(asset);
    const Outcome o = run.Wait();

    EXPECT_EQ(o.exitCode, c.code);
    EXPECT_EQ(o.err, "");
    const auto lines = TraceLines(folder);
    const unsigned long started = Prefix + Trailer().size();
    EXPECT_EQ(Lengths(lines), (std::vector<unsigned long>{started, started, c.spriteLength}));
    EXPECT_EQ(Count(lines, "vram"), 200 + (c.code == 0 ? 67 : 0));  // the reveal, then one copy a frame
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ExitEvent(c.code));
    if (c.code != 0) {
        EXPECT_TRUE(IsErrorReport(o.out, c.code)) << o.out;
    }
}

const ChangeCase changeCases[] = {
    {"GrowsAtTheEnd",
     [](const fs::path& p) {
         std::ofstream(p, std::ios::binary | std::ios::app) << std::string(1000, '\x0F');
     },
     Prefix + 28402 + 1000, 0},
    {"ShrinksBelowTheTrailer", [](const fs::path& p) { fs::resize_file(p, 28401); }, 28401, 100},
    {"ShrinksToTheTrailerAlone", [](const fs::path& p) { WriteAll(p, Trailer()); }, 28402, 0},
    {"ReplacedByAnEmptyFile",
     [](const fs::path& p) {
         WriteAll(p.string() + ".new", "");
         fs::rename(p.string() + ".new", p);
     },
     0, 100},
};
INSTANTIATE_TEST_SUITE_P(Hostile, ChangedBetweenLoaders, ::testing::ValuesIn(changeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- malformed settings -----------------------------------------------------------

TEST(MalformedSettings, StopTheRunWithOneLineNamingTheVariable) {
    Folder folder;
    PutAsset(folder / "zelmot.exe", Trailer());
    WriteAll(folder / "a-file", "");
    struct Case {
        const char* variable;
        const char* value;
    };
    const Case cases[] = {
        {"ZELMOT_VIDEO", "tv"},
        {"ZELMOT_VIDEO", ""},
        {"ZELMOT_SPEED", "fast"},
        {"ZELMOT_KEYS", "esc"},
        {"ZELMOT_KEYS", "esc@0"},
        {"ZELMOT_KEYS", "esc@-5"},
        {"ZELMOT_KEYS", "f1@3"},
        {"ZELMOT_KEYS", "0x1@3"},
        {"ZELMOT_KEYS", "esc@1,,esc@2"},
        {"ZELMOT_KEYS", "esc@12qms"},
        {"ZELMOT_HEAP", "-1"},
        {"ZELMOT_HEAP", "4294967296"},
        {"ZELMOT_HEAP", "64k"},
        {"ZELMOT_BOOT_MODE", "14"},
        {"ZELMOT_BOOT_MODE", "0x"},
        {"ZELMOT_BOOT_ATTR", "100"},
        {"ZELMOT_TRACE", ""},
        {"ZELMOT_TRACE", "no/such/folder/t.jsonl"},
        {"ZELMOT_SNAPSHOT_DIR", ""},
        {"ZELMOT_SNAPSHOT_DIR", "a-file"},
        {"ZELMOT_SNAPSHOT_AT", "0"},
        {"ZELMOT_SNAPSHOT_AT", "mode,later"},
        {"ZELMOT_ASPECT", "16:9"},
    };
    for (const Case& c : cases) {
        Env env = {{"ZELMOT_VIDEO", "none"}, {"ZELMOT_SPEED", "max"}, {"ZELMOT_KEYS", "esc@1"},
                   {"ZELMOT_SNAPSHOT_DIR", "d"}};
        env[c.variable] = c.value;
        Process run(folder, env);
        const Outcome o = run.Wait();
        const std::string what = std::string(c.variable) + "=\"" + c.value + "\"";
        EXPECT_EQ(o.exitCode, 64) << what;
        EXPECT_EQ(o.out, "") << what;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << what << ": " << o.err;
        EXPECT_NE(o.err.find(c.variable), std::string::npos) << what << ": " << o.err;
    }
    // Frame snapshots need a folder to go to.
    Process run(folder, {{"ZELMOT_VIDEO", "none"}, {"ZELMOT_KEYS", "esc@1"}, {"ZELMOT_SNAPSHOT_AT", "5"}});
    const Outcome o = run.Wait();
    EXPECT_EQ(o.exitCode, 64);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find("ZELMOT_SNAPSHOT_AT"), std::string::npos) << o.err;
}

// ---- SIGTERM ----------------------------------------------------------------------

struct TermCase {
    const char* name;
    Env env;
    const char* gate;  // the snapshot file that holds the run, or nullptr
    // Checks that the signal landed in the phase meant.
    std::function<void(const std::vector<std::string>& trace)> phase;
};
void PrintTo(const TermCase& c, std::ostream* os) { *os << c.name; }

class Sigterm : public ::testing::TestWithParam<TermCase> {};

// Whatever the phase, the run ends by the signal itself, after finishing its
// trace with an exit event and writing its exit snapshot.
TEST_P(Sigterm, EndsTheRunWithItsTraceAndSnapshotComplete) {
    const TermCase& c = GetParam();
    Folder folder;
    PutAsset(folder / "zelmot.exe", Trailer());
    fs::create_directory(folder / "d");
    Env env = c.env;
    env.emplace("ZELMOT_KEYS", "");  // no Esc: the animation runs until stopped
    std::unique_ptr<Gate> gate;
    if (c.gate != nullptr) gate = std::make_unique<Gate>(folder / "d" / c.gate);

    Process run(folder, Headless(env));
    if (gate) {
        ASSERT_TRUE(gate->Reached()) << "the run never reached " << c.gate;
        run.Signal(SIGTERM);
        gate->Release();
    } else {
        // The reveal: it starts 100 ms after the picture loader closes the
        // file and lasts over a second at period speed.
        ASSERT_TRUE(run.WaitUntilOpenedAndClosed(fs::canonical(folder / "zelmot.exe")));
        std::this_thread::sleep_for(500ms);
        run.Signal(SIGTERM);
    }
    const Outcome o = run.Wait();

    EXPECT_EQ(o.exitCode, -1);
    EXPECT_EQ(o.signal, SIGTERM);
    EXPECT_EQ(o.out, "");
    const auto lines = TraceLines(folder);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ExitEvent(128 + SIGTERM));
    EXPECT_EQ(Count(lines, "exit"), 1);
    EXPECT_EQ(fs::file_size(folder / "d" / "exit.vram"), 64000u);
    EXPECT_TRUE(fs::exists(folder / "d" / "exit.json"));
    c.phase(lines);
}

const TermCase termCases[] = {
    {"StartUp", {{"ZELMOT_SNAPSHOT_AT", "mode,exit"}}, "mode-1.vram",
     [](const auto& t) {
         EXPECT_EQ(Count(t, "open"), 0);
         EXPECT_EQ(Count(t, "text"), 0);  // acted on before the first console output
     }},
    {"Loading", {{"ZELMOT_SNAPSHOT_AT", "mode,exit"}}, "mode-2.vram",
     [](const auto& t) {
         EXPECT_EQ(Count(t, "open"), 1);
         EXPECT_EQ(Count(t, "close"), 0);  // the palette was still to be read
     }},
    {"Reveal", {{"ZELMOT_SPEED", "period"}}, nullptr,
     [](const auto& t) {
         EXPECT_EQ(Count(t, "open"), 1);
         EXPECT_GE(Count(t, "vram"), 1);
         EXPECT_LT(Count(t, "vram"), 200);
     }},
    {"Animation", {{"ZELMOT_SNAPSHOT_AT", "30,exit"}}, "frame-000030.vram",
     [](const auto& t) {
         EXPECT_EQ(Count(t, "open"), 2);
         EXPECT_GE(Count(t, "poll"), 30);
         EXPECT_LE(Count(t, "poll"), 31);
     }},
};
INSTANTIATE_TEST_SUITE_P(Hostile, Sigterm, ::testing::ValuesIn(termCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
