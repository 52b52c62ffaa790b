// The built program in hostile surroundings: asset files that are missing,
// unreadable, cut short, oversized or changed under it, malformed settings,
// SIGTERM at every phase of a run and every other terminating signal,
// outputs that fail or collide, and a host out of memory.  Each run is a separate process in a folder of its
// own; the program itself is started from where it was built, so the
// "zelmot.exe" in the folder can be anything the case needs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <utmp.h>
#include <vector>

#include "../fifo_gate.h"
#include "support/child.h"
#include "support/scratch.h"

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

// A folder of the test's own, removed at the end with all in it.
class Folder : public zelmot::support::Scratch {
public:
    Folder() : Scratch("zelmot-hostile") {}
};

struct Outcome {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// A run of the program with exactly this environment (and PATH), in folder,
// standard output and error kept in files beside it; inChild changes the
// process just before the program starts (limits, standard output).  The
// machine's directory is the folder, unless env names another.
class Process {
public:
    Process(const Folder& folder, const Env& env, const std::function<void()>& inChild = {})
        : folder_(folder), child_(Options(folder, env, inChild)) {}

    pid_t pid() const { return child_.pid(); }
    bool Running() { return child_.Running(); }
    void Signal(int signal) const { child_.Signal(signal); }

    // Waits for the end of the run; a run that hangs is killed and fails.
    Outcome Wait(std::chrono::seconds limit = 60s) {
        zelmot::support::ChildEnd end = child_.WaitFor(std::chrono::steady_clock::now() + limit);
        if (end.hung) {
            ADD_FAILURE() << "the run did not end within " << limit.count() << " s";
            child_.Kill();
            end = child_.WaitFor(std::chrono::steady_clock::now());
        }
        Outcome o;
        o.exitCode = end.exitCode;
        o.signal = end.signal;
        o.out = ReadAll(folder_ / ".stdout");
        o.err = ReadAll(folder_ / ".stderr");
        return o;
    }

    // True while the process holds the file open.
    bool HoldsOpen(const fs::path& file) const {
        const std::string proc = "/proc/" + std::to_string(pid()) + "/fd";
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
    bool WaitUntilOpenedAndClosed(const fs::path& file, std::chrono::seconds limit = 60s) {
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
    static zelmot::support::ChildOptions Options(const Folder& folder, const Env& env,
                                                 const std::function<void()>& inChild) {
        zelmot::support::ChildOptions options;
        options.program = Given("ZELMOT_HOSTILE_PROGRAM", ZELMOT_EXE_PATH);
        options.argv = {"zelmot.exe"};
        std::vector<std::string> strings{"PATH=/usr/bin:/bin"};
        if (env.count("ZELMOT_DIR") == 0) strings.push_back("ZELMOT_DIR=.");
        for (const auto& [k, v] : env) strings.push_back(k + "=" + v);
        options.env = strings;
        options.folder = folder.path();
        options.out = folder / ".stdout";
        options.err = folder / ".stderr";
        options.inChild = inChild;
        return options;
    }

    const Folder& folder_;
    zelmot::support::Child child_;
};

using zelmot_test::Gate;

// The recording made a FIFO the test reads image by image as the program
// writes it: the test stops reading at the first image of the reveal (the
// picture's rows rising from the bottom edge, a band as wide as the canvas
// that reaches its bottom and not its top).  The one-page pipe fills within
// the next few images, so the run is held inside the reveal, far from its
// end, until Release.  At period speed the recording has an image for every
// refresh of the reveal.
class RevealGate {
public:
    explicit RevealGate(const fs::path& path) {
        if (mkfifo(path.c_str(), 0644) != 0) std::abort();
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 || fcntl(fd_, F_SETPIPE_SZ, 4096) < 0) std::abort();
    }
    ~RevealGate() {
        if (drain_.joinable()) drain_.join();
        close(fd_);
    }
    RevealGate(const RevealGate&) = delete;
    RevealGate& operator=(const RevealGate&) = delete;

    // True once the run is inside the reveal; false if the recording ended
    // or broke off first, or nothing came for a minute.
    bool Reached() {
        std::uint8_t screen[13];
        if (!Read(screen, sizeof screen) || std::memcmp(screen, "GIF89a", 6) != 0) return false;
        const int width = screen[6] | screen[7] << 8, height = screen[8] | screen[9] << 8;
        if ((screen[10] & 0x80) && !Skip(3u << ((screen[10] & 7) + 1))) return false;
        while (true) {
            std::uint8_t kind = 0;
            if (!Read(&kind, 1)) return false;
            if (kind == 0x21) {  // an extension: its label, then sub-blocks
                if (!Skip(1) || !SkipSubBlocks()) return false;
            } else if (kind == 0x2C) {
                std::uint8_t image[9];
                if (!Read(image, sizeof image)) return false;
                const int top = image[2] | image[3] << 8, w = image[4] | image[5] << 8, h = image[6] | image[7] << 8;
                if (w == width && top > 0 && top + h == height) return true;
                if ((image[8] & 0x80) && !Skip(3u << ((image[8] & 7) + 1))) return false;
                if (!Skip(1) || !SkipSubBlocks()) return false;  // LZW code size, then the data
            } else {
                return false;  // the trailer, or not a GIF
            }
        }
    }
    // Lets the run go on: the rest of the recording is read (and dropped)
    // until the program closes it.
    void Release() {
        drain_ = std::thread([this] {
            fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
            char buffer[65536];
            ssize_t n;
            while ((n = read(fd_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            }
        });
    }

private:
    // Exactly n bytes; false at the end of the stream or when a minute
    // passes without a byte.
    bool Read(void* out, std::size_t n) {
        auto* at = static_cast<std::uint8_t*>(out);
        while (n > 0) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, 60000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            const ssize_t got = read(fd_, at, n);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) return false;
            at += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    bool Skip(std::size_t n) {
        std::uint8_t buffer[256];
        for (std::size_t chunk; n > 0; n -= chunk) {
            chunk = std::min(n, sizeof buffer);
            if (!Read(buffer, chunk)) return false;
        }
        return true;
    }
    bool SkipSubBlocks() {
        for (std::uint8_t length = 1; length != 0;) {
            if (!Read(&length, 1) || !Skip(length)) return false;
        }
        return true;
    }

    int fd_ = -1;
    std::thread drain_;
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

// One line on standard error saying what a run-time error means here.
bool IsErrorHelp(const std::string& err) { return err.rfind("zelmot: ", 0) == 0 && err.find('\n') == err.size() - 1; }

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

// Whether this build records GIFs (giflib is optional).
bool CanRecord() {
    static const bool can = [] {
        Folder folder;
        WriteAll(folder / "zelmot.exe", Trailer());
        Process run(folder, Headless({{"ZELMOT_RECORD", "r.gif"}}));
        return run.Wait().exitCode == 0;
    }();
    return can;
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
    if (c.code == 0) {
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
    } else {
        EXPECT_TRUE(IsErrorReport(o.out, c.code)) << '"' << o.out << '"';
        EXPECT_TRUE(IsErrorHelp(o.err)) << '"' << o.err << '"';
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
    // Neither can make the open wait, nor be read.
    {"Fifo", [](const Folder& f, const Folder&) { mkfifo((f / "zelmot.exe").c_str(), 0666); }, 5, 1, 0},
    {"Device", [](const Folder& f, const Folder&) { fs::create_symlink("/dev/zero", f / "zelmot.exe"); }, 5, 1, 0},
    {"DanglingSymbolicLink",
     [](const Folder& f, const Folder& e) { fs::create_symlink(e / "gone.bin", f / "zelmot.exe"); }, 2, 1, 0},
    {"Empty", [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", ""); }, 100, 1, 0},
    {"OneByteShortOfThePicture", [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", Tail(27001)); }, 100,
     1, 0},
    {"PictureAndPaletteOnly", [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", Tail(27002)); }, 100, 2,
     200},
    {"OneByteShortOfTheSprite", [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", Tail(28401)); }, 100, 2,
     200},
    {"TheTrailerAlone", [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", Trailer()); }, 0, 2, 267},
    {"AnythingBeforeTheTrailer",
     [](const Folder& f, const Folder&) { PutAsset(f / "zelmot.exe", std::string(5000, '\xFF') + Trailer()); }, 0, 2,
     267},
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

// The run is held in the reveal, between the picture loader closing the
// file and the sprite loader opening it, while the file changes.
TEST_P(ChangedBetweenLoaders, TheSpriteLoaderSeesTheFileAsItIsThen) {
    if (!CanRecord()) GTEST_SKIP() << "the run is held in the reveal by its recording, and this build cannot record";
    const ChangeCase& c = GetParam();
    Folder folder;
    const fs::path asset = folder / "zelmot.exe";
    PutAsset(asset, std::string(Prefix, '\x07') + Trailer());
    RevealGate reveal(folder / "r.gif");
    Process run(folder, Headless({{"ZELMOT_SPEED", "period"}, {"ZELMOT_RECORD", "r.gif"}}));
    ASSERT_TRUE(reveal.Reached()) << "the run never reached the reveal";
    c.change(asset);
    reveal.Release();
    const Outcome o = run.Wait();

    EXPECT_EQ(o.exitCode, c.code);
    if (c.code == 0) {
        EXPECT_EQ(o.err, "");
    } else {
        EXPECT_TRUE(IsErrorHelp(o.err)) << '"' << o.err << '"';
    }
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
     [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << std::string(1000, '\x0F'); },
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
        Env env = {
            {"ZELMOT_VIDEO", "none"}, {"ZELMOT_SPEED", "max"}, {"ZELMOT_KEYS", "esc@1"}, {"ZELMOT_SNAPSHOT_DIR", "d"}};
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
    const char* gate;  // the snapshot file that holds the run, or nullptr for the reveal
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
    std::unique_ptr<RevealGate> reveal;
    if (c.gate != nullptr) {
        gate = std::make_unique<Gate>(folder / "d" / c.gate);
    } else {
        if (!CanRecord())
            GTEST_SKIP() << "the run is held in the reveal by its recording, and this build cannot record";
        reveal = std::make_unique<RevealGate>(folder / "r.gif");
        env.emplace("ZELMOT_RECORD", "r.gif");
    }

    Process run(folder, Headless(env));
    if (gate) {
        ASSERT_TRUE(gate->Reached()) << "the run never reached " << c.gate;
        run.Signal(SIGTERM);
        gate->Release();
    } else {
        ASSERT_TRUE(reveal->Reached()) << "the run never reached the reveal";
        run.Signal(SIGTERM);
        reveal->Release();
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
    {"StartUp",
     {{"ZELMOT_SNAPSHOT_AT", "mode,exit"}},
     "mode-1.vram",
     [](const auto& t) {
         EXPECT_EQ(Count(t, "open"), 0);
         EXPECT_EQ(Count(t, "text"), 0);  // acted on before the first console output
     }},
    {"Loading",
     {{"ZELMOT_SNAPSHOT_AT", "mode,exit"}},
     "mode-2.vram",
     [](const auto& t) {
         EXPECT_EQ(Count(t, "open"), 1);
         EXPECT_EQ(Count(t, "close"), 0);  // the palette was still to be read
     }},
    {"Reveal",
     {{"ZELMOT_SPEED", "period"}},
     nullptr,
     [](const auto& t) {
         EXPECT_EQ(Count(t, "open"), 1);
         EXPECT_GE(Count(t, "vram"), 1);
         EXPECT_LT(Count(t, "vram"), 200);
     }},
    {"Animation",
     {{"ZELMOT_SNAPSHOT_AT", "30,exit"}},
     "frame-000030.vram",
     [](const auto& t) {
         EXPECT_EQ(Count(t, "open"), 2);
         EXPECT_GE(Count(t, "poll"), 30);
         EXPECT_LE(Count(t, "poll"), 31);
     }},
};
INSTANTIATE_TEST_SUITE_P(Hostile, Sigterm, ::testing::ValuesIn(termCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the asset file swapped and oversized -----------------------------------------

// A FIFO put in place of the file at any moment, also between the check of
// what it is and the open, never holds the run: it is refused (5).
TEST(AssetFileSwapped, AFifoUnderTheNameNeverHoldsTheRun) {
    Folder folder;
    PutAsset(folder / "regular", Trailer());
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0666), 0);
    std::atomic<bool> stop{false};
    // The loop allocates nothing: a run forked while it held the allocator's
    // lock would wait for it for good under a sanitizer's allocator.
    const std::string regular = (folder / "regular").string(), fifo = (folder / "fifo").string(),
                      next = (folder / "next").string(), asset = (folder / "zelmot.exe").string();
    // The name holds one of the two from the start; each swap replaces it at once.
    ASSERT_EQ(link(regular.c_str(), asset.c_str()), 0);
    std::thread swapper([&] {
        for (bool toFifo = true; !stop; toFifo = !toFifo) {
            if (link((toFifo ? fifo : regular).c_str(), next.c_str()) == 0) rename(next.c_str(), asset.c_str());
        }
    });
    for (int run = 0; run < 40; ++run) {
        Process p(folder, Headless());
        const Outcome o = p.Wait();
        EXPECT_TRUE(o.exitCode == 0 || o.exitCode == 5) << "run " << run << ": " << o.exitCode << " " << o.err;
    }
    stop = true;
    swapper.join();
}

// The machine's file lengths are 32-bit: a longer file is seen as its last
// 4 GiB - 1 bytes, so the trailer is found at its distance from the end.
TEST(AssetFileOf4GiB, IsSeenAsItsLastBytesAndPlays) {
    Folder plain;
    PutAsset(plain / "zelmot.exe", Trailer());
    Process reference(plain, Headless({{"ZELMOT_SNAPSHOT_AT", "1,exit"}}));
    ASSERT_EQ(reference.Wait().exitCode, 0);
    const std::string picture = ReadAll(plain / "d" / "frame-000001.vram");

    for (const std::uint64_t size : {0xFFFFFFFFull, 0x100000000ull, 0x100000000ull + 12345}) {
        Folder folder;
        const fs::path asset = folder / "zelmot.exe";
        const int fd = open(asset.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const bool made = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                          pwrite(fd, Trailer().data(), Trailer().size(), static_cast<off_t>(size - Trailer().size())) ==
                              static_cast<ssize_t>(Trailer().size());
        close(fd);
        if (!made) GTEST_SKIP() << "this file system has no room for a sparse file of " << size << " bytes";

        Process run(folder, Headless({{"ZELMOT_SNAPSHOT_AT", "1,exit"}}));
        const Outcome o = run.Wait();
        EXPECT_EQ(o.exitCode, 0) << size;
        EXPECT_EQ(o.err, "") << size;
        EXPECT_EQ(Lengths(TraceLines(folder)), (std::vector<unsigned long>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}))
            << size;
        EXPECT_TRUE(ReadAll(folder / "d" / "frame-000001.vram") == picture) << size;
    }
}

// ---- every terminating signal ----------------------------------------------------

std::vector<std::string> HiddenFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.' && name != ".stdout" && name != ".stderr") names.push_back(name);
    }
    return names;
}

bool IsCompleteGif(const std::string& gif) {
    return gif.size() > 13 && gif.compare(0, 6, "GIF89a") == 0 && gif.back() == ';';
}

class TerminatingSignal : public ::testing::TestWithParam<int> {};

// Sent in the animation, each ends the run as SIGTERM does: by the signal
// itself, after the trace, the exit snapshot and the recording are complete,
// leaving neither a core file nor a temporary file.
TEST_P(TerminatingSignal, EndsTheRunWithItsOutputsComplete) {
    const int signal = GetParam();
    Folder folder;
    PutAsset(folder / "zelmot.exe", Trailer());
    fs::create_directory(folder / "d");
    Gate gate(folder / "d" / "frame-000030.vram");
    Env env = {{"ZELMOT_KEYS", ""}, {"ZELMOT_SNAPSHOT_AT", "30,exit"}};
    if (CanRecord()) env.emplace("ZELMOT_RECORD", "r.gif");
    Process run(folder, Headless(env), [] {
        rlimit core{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &core);
    });
    ASSERT_TRUE(gate.Reached());
    run.Signal(signal);
    gate.Release();
    const Outcome o = run.Wait();

    EXPECT_EQ(o.signal, signal) << strsignal(signal);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.find("cannot"), std::string::npos) << o.err;
    const auto lines = TraceLines(folder);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ExitEvent(128 + signal));
    EXPECT_EQ(Count(lines, "exit"), 1);
    EXPECT_EQ(fs::file_size(folder / "d" / "exit.vram"), 64000u);
    if (CanRecord()) {
        EXPECT_TRUE(IsCompleteGif(ReadAll(folder / "r.gif")));
    }
    EXPECT_EQ(HiddenFiles(folder.path()), std::vector<std::string>{});
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("core", 0), std::string::npos) << entry.path();
    }
}

std::vector<int> TerminatingSignals() {
    return {SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGRTMIN + 2};
}
INSTANTIATE_TEST_SUITE_P(Hostile, TerminatingSignal, ::testing::ValuesIn(TerminatingSignals()),
                         [](const auto& info) { return "Signal" + std::to_string(info.param); });

// Standard output a pipe nobody reads: the report cannot be written, and the
// run still ends with the error's exit code, not by SIGPIPE.
TEST(ClosedStandardOutput, KeepsTheExitCodeOfTheRun) {
    Folder folder;
    Process run(folder, Headless(), [] {
        int ends[2];
        if (pipe(ends) != 0) _exit(125);
        close(ends[0]);
        dup2(ends[1], 1);
    });
    const Outcome o = run.Wait();
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.exitCode, 2);
    // The report is lost with standard output; the line on standard error stays.
    EXPECT_EQ(o.err.rfind("zelmot: no zelmot.exe in ", 0), 0u) << o.err;
}

// A terminal display left by SIGQUIT (Ctrl-\ for a headless run, here sent)
// is restored as after any other end.
TEST(SignalOnTheTerminal, LeavesTheTerminalAsItWas) {
    Folder folder;
    PutAsset(folder / "zelmot.exe", Trailer());
    int master = -1, slave = -1;
    winsize size{40, 120, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    // The terminal's modes as the program will find them, read before it exists.
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(master);
        if (login_tty(slave) != 0) _exit(125);
        if (chdir(folder.path().c_str()) != 0) _exit(126);
        char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"),    const_cast<char*>("TERM=xterm-256color"),
                        const_cast<char*>("ZELMOT_VIDEO=terminal"), const_cast<char*>("ZELMOT_TRACE=t.jsonl"),
                        const_cast<char*>("ZELMOT_DIR=."),          nullptr};
        char* argv[] = {const_cast<char*>("zelmot.exe"), nullptr};
        execve(ZELMOT_EXE_PATH, argv, envp);
        _exit(127);
    }
    close(slave);
    // Drawn on for a while: the terminal is raw by then.
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    termios during{};
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
        }
        if (shown.size() > 20000 && tcgetattr(master, &during) == 0 && (during.c_lflag & ICANON) == 0) break;
    }
    ASSERT_EQ(during.c_lflag & ICANON, 0u) << "the terminal display never started";
    kill(pid, SIGQUIT);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        char buffer[4096];
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) == 1 && read(master, buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(1ms);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    close(master);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT) << status;
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
    const auto lines = TraceLines(folder);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ExitEvent(128 + SIGQUIT));
}

// ---- outputs that cannot be written ---------------------------------------------------

int CountLines(const std::string& text, const std::string& containing) {
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.find(containing) != std::string::npos;
    return n;
}

// Past the file size limit every output fails: each says so once, leaves the
// old file of its name as it was and no part of itself, and the run goes on
// to its own exit code.
TEST(OutputsThatFail, EachReportsOnceAndLeavesTheOldFile) {
    Folder folder;
    PutAsset(folder / "zelmot.exe", Trailer());
    fs::create_directory(folder / "d");
    WriteAll(folder / "t.jsonl", "old trace\n");
    WriteAll(folder / "r.gif", "old recording");
    WriteAll(folder / "d" / "exit.json", "old snapshot\n");
    Env env = {{"ZELMOT_SNAPSHOT_AT", "1,2,3,exit"}};
    std::vector<std::string> failing = {"ZELMOT_TRACE", "ZELMOT_SNAPSHOT_DIR"};
    if (CanRecord()) {
        env.emplace("ZELMOT_RECORD", "r.gif");
        failing.push_back("ZELMOT_RECORD");
    }
    Process run(folder, Headless(env), [] {
        rlimit size{2000, 2000};
        setrlimit(RLIMIT_FSIZE, &size);
    });
    const Outcome o = run.Wait();

    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.signal, 0);
    const int outputs = static_cast<int>(failing.size());
    EXPECT_EQ(CountLines(o.err, ""), outputs) << o.err;
    for (const std::string& variable : failing) {
        EXPECT_EQ(CountLines(o.err, variable), 1) << variable << ": " << o.err;
    }
    EXPECT_EQ(CountLines(o.err, std::strerror(EFBIG)), outputs) << o.err;
    EXPECT_EQ(ReadAll(folder / "t.jsonl"), "old trace\n");
    EXPECT_EQ(ReadAll(folder / "r.gif"), "old recording");
    EXPECT_EQ(ReadAll(folder / "d" / "exit.json"), "old snapshot\n");
    std::vector<std::string> snapshotFiles;
    for (const auto& entry : fs::directory_iterator(folder / "d")) snapshotFiles.push_back(entry.path().filename());
    EXPECT_EQ(snapshotFiles, std::vector<std::string>{"exit.json"});
    EXPECT_EQ(HiddenFiles(folder.path()), std::vector<std::string>{});
}

// Outputs that are not regular files are written to directly.  /dev/full
// fails every write: reported once, the run goes on.  A snapshot part that
// fails takes the rest of its snapshot with it.
TEST(OutputsThatFail, DevicesAreWrittenDirectlyAndReportOnce) {
    {
        Folder folder;
        PutAsset(folder / "zelmot.exe", Trailer());
        Process run(folder, Headless({{"ZELMOT_TRACE", "/dev/full"}}));
        const Outcome o = run.Wait();
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(CountLines(o.err, ""), 1) << o.err;
        EXPECT_EQ(CountLines(o.err, "ZELMOT_TRACE"), 1) << o.err;
        EXPECT_EQ(CountLines(o.err, std::strerror(ENOSPC)), 1) << o.err;
    }
    {
        Folder folder;
        PutAsset(folder / "zelmot.exe", Trailer());
        fs::create_directory(folder / "d");
        fs::create_symlink("/dev/full", folder / "d" / "exit.dac");
        Process run(folder, Headless());
        const Outcome o = run.Wait();
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(CountLines(o.err, ""), 1) << o.err;
        EXPECT_EQ(CountLines(o.err, "ZELMOT_SNAPSHOT_DIR"), 1) << o.err;
        for (const char* part : {"exit.vram", "exit.text", "exit.json", "exit.png"}) {
            EXPECT_FALSE(fs::exists(folder / "d" / part)) << part;
        }
        EXPECT_EQ(HiddenFiles(folder.path()), std::vector<std::string>{});
    }
}

// A trace into a FIFO is the same stream a file gets; a reader that goes
// away stops the trace with one line, not the run.
TEST(OutputsThatFail, ATraceIntoAFifoIsTheStreamAndItsReaderMayLeave) {
    Folder plain;
    PutAsset(plain / "zelmot.exe", Trailer());
    ASSERT_EQ(Process(plain, Headless()).Wait().exitCode, 0);
    const std::string expected = ReadAll(plain / "t.jsonl");

    for (const bool readAll : {true, false}) {
        Folder folder;
        PutAsset(folder / "zelmot.exe", Trailer());
        ASSERT_EQ(mkfifo((folder / "t.jsonl").c_str(), 0644), 0);
        Process run(folder, Headless());
        std::string got;
        {
            const int fd = open((folder / "t.jsonl").c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, readAll ? sizeof buffer : 100)) > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
                if (!readAll) break;
            }
            close(fd);
        }
        const Outcome o = run.Wait();
        EXPECT_EQ(o.signal, 0) << readAll;
        EXPECT_EQ(o.exitCode, 0) << readAll;
        if (readAll) {
            EXPECT_EQ(o.err, "");
            EXPECT_TRUE(got == expected);
        } else {
            EXPECT_EQ(CountLines(o.err, ""), 1) << o.err;
            EXPECT_EQ(CountLines(o.err, std::strerror(EPIPE)), 1) << o.err;
        }
    }
}

// ---- refused before anything starts ------------------------------------------------------

// Every file in the folder and what it holds (links as their targets).
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (name == ".stdout" || name == ".stderr") continue;
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            files[name] = ReadAll(entry.path());
        } else {
            files[name] = entry.is_directory() ? "(folder)" : "(other)";
        }
    }
    return files;
}

struct RefusedCase {
    const char* name;
    std::function<void(const Folder&)> arrange;
    Env env;
    const char* variable;  // the one the message names; nullptr: the run goes ahead
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// An output on the asset file or on another output, or any setting the run
// cannot honour, stops it with exit code 64 and one line before anything is
// opened: every file in the folder stays as it was.
TEST_P(Refused, BeforeAnythingIsTouched) {
    const RefusedCase& c = GetParam();
    const bool refusedForTheRecording = c.variable != nullptr && std::string(c.variable) == "ZELMOT_RECORD";
    if (c.env.count("ZELMOT_RECORD") != 0 && !CanRecord() && !refusedForTheRecording) {
        GTEST_SKIP() << "this build cannot record";
    }
    Folder folder;
    PutAsset(folder / "zelmot.exe", Trailer());
    fs::create_directory(folder / "d");
    WriteAll(folder / "old.jsonl", "old trace\n");
    WriteAll(folder / "old.gif", "old recording");
    WriteAll(folder / "d" / "exit.json", "old snapshot\n");
    c.arrange(folder);
    const auto before = Contents(folder.path());
    Env env = c.env;
    env.emplace("ZELMOT_SNAPSHOT_AT", "exit");
    Process run(folder, Headless(env));
    const Outcome o = run.Wait();

    if (c.variable == nullptr) {
        EXPECT_EQ(o.exitCode, 0) << o.err;
        return;
    }
    EXPECT_EQ(o.exitCode, 64);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(CountLines(o.err, ""), 1) << o.err;
    EXPECT_NE(o.err.find(c.variable), std::string::npos) << o.err;
    EXPECT_EQ(Contents(folder.path()), before);
}

void Nothing(const Folder&) {}

const RefusedCase refusedCases[] = {
    {"TraceOnTheAssetFile", Nothing, {{"ZELMOT_TRACE", "zelmot.exe"}}, "ZELMOT_TRACE"},
    {"TraceOnTheAssetFileByAnotherPath", Nothing, {{"ZELMOT_TRACE", "./d/../zelmot.exe"}}, "ZELMOT_TRACE"},
    {"RecordingOnTheAssetFile", Nothing, {{"ZELMOT_RECORD", "zelmot.exe"}}, "ZELMOT_RECORD"},
    {"TraceOnALinkToTheAssetFile",
     [](const Folder& f) { fs::create_symlink("zelmot.exe", f / "link"); },
     {{"ZELMOT_TRACE", "link"}},
     "ZELMOT_TRACE"},
    {"RecordingOnAHardLinkToTheAssetFile",
     [](const Folder& f) { fs::create_hard_link(f / "zelmot.exe", f / "same.gif"); },
     {{"ZELMOT_RECORD", "same.gif"}},
     "ZELMOT_RECORD"},
    {"RecordingOnALinkToTheAssetFile",
     [](const Folder& f) { fs::create_symlink("zelmot.exe", f / "art.GIF"); },
     {{"ZELMOT_RECORD", "art.GIF"}},
     "ZELMOT_RECORD"},
    {"RecordingNamedAsAnotherKind", Nothing, {{"ZELMOT_RECORD", "r.png"}}, "ZELMOT_RECORD"},
    {"RecordingNamedGifOnlyInPart", Nothing, {{"ZELMOT_RECORD", "r.gif.tmp"}}, "ZELMOT_RECORD"},

    {"TraceOnTheAssetFileStillToCome",
     [](const Folder& f) { fs::remove(f / "zelmot.exe"); },
     {{"ZELMOT_TRACE", "zelmot.exe"}},
     "ZELMOT_TRACE"},
    {"TraceAndRecordingOnOneNewFile",
     Nothing,
     {{"ZELMOT_TRACE", "new.gif"}, {"ZELMOT_RECORD", "./new.gif"}},
     "ZELMOT_RECORD"},
    {"TraceAndRecordingOnOneOldFile",
     [](const Folder& f) { fs::create_symlink("old.jsonl", f / "also.gif"); },
     {{"ZELMOT_TRACE", "old.jsonl"}, {"ZELMOT_RECORD", "also.gif"}},
     "ZELMOT_RECORD"},
    {"TraceNamedLikeASnapshot", Nothing, {{"ZELMOT_TRACE", "d/exit.vram"}}, "ZELMOT_TRACE"},
    {"TraceOnAnOldSnapshot", Nothing, {{"ZELMOT_TRACE", "d/exit.json"}}, "ZELMOT_TRACE"},
    {"TraceNamedLikeAFrameSnapshot",
     Nothing,
     {{"ZELMOT_TRACE", "d/frame-000005.png"}, {"ZELMOT_SNAPSHOT_AT", "5,exit"}},
     "ZELMOT_TRACE"},
    {"ASnapshotLinkedToTheAssetFile",
     [](const Folder& f) { fs::create_symlink("../zelmot.exe", f / "d" / "exit.vram"); },
     {},
     "ZELMOT_SNAPSHOT_DIR"},
    {"ASnapshotLinkedToTheTrace",
     [](const Folder& f) { fs::create_hard_link(f / "old.jsonl", f / "d" / "exit.text"); },
     {{"ZELMOT_TRACE", "old.jsonl"}},
     "ZELMOT_SNAPSHOT_DIR"},
    {"TraceInAFolderThatIsNotThere",
     Nothing,
     {{"ZELMOT_TRACE", "gone/t.jsonl"}, {"ZELMOT_RECORD", "old.gif"}},
     "ZELMOT_TRACE"},
    {"TraceOnAFolder", Nothing, {{"ZELMOT_TRACE", "d"}}, "ZELMOT_TRACE"},
    {"RecordingInAFolderThatIsNotThere",
     Nothing,
     {{"ZELMOT_TRACE", "old.jsonl"}, {"ZELMOT_RECORD", "gone/r.gif"}},
     "ZELMOT_RECORD"},
    {"SnapshotFolderThatIsAFile",
     Nothing,
     {{"ZELMOT_TRACE", "old.jsonl"}, {"ZELMOT_RECORD", "old.gif"}, {"ZELMOT_SNAPSHOT_DIR", "old.gif"}},
     "ZELMOT_SNAPSHOT_DIR"},
    {"NoTerminalToDrawOn",
     Nothing,
     {{"ZELMOT_VIDEO", "terminal"}, {"ZELMOT_TRACE", "old.jsonl"}, {"ZELMOT_RECORD", "old.gif"}},
     "ZELMOT_VIDEO"},
    // Neighbours that are not the same file go ahead.
    {"TraceBesideTheSnapshots",
     Nothing,
     {{"ZELMOT_TRACE", "d/notes.jsonl"}, {"ZELMOT_RECORD", "d/mode-x.gif"}},
     nullptr},
    {"TraceNamedLikeASnapshotNotTaken", Nothing, {{"ZELMOT_TRACE", "d/frame-000005.json"}}, nullptr},
    {"TraceNamedLikeTheAssetFileElsewhere", Nothing, {{"ZELMOT_TRACE", "d/zelmot.exe"}}, nullptr},
    {"RecordingNamedGifInCapitals", Nothing, {{"ZELMOT_RECORD", "R.GIF"}}, nullptr},
    // A device has no name of a kind to keep.
    {"RecordingIntoADevice", Nothing, {{"ZELMOT_RECORD", "/dev/null"}}, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Hostile, Refused, ::testing::ValuesIn(refusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the host out of memory ---------------------------------------------------------

// Under every address-space limit from where the program cannot even be
// loaded up to where it plays, the run ends in one of its own ways: it plays,
// the heap is full (203, with the trace of a full heap), or the host is out
// of memory (one line, 71).  Never an abort.
TEST(HostOutOfMemory, EndsTheRunInOrderUnderAnyLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs far more address space than any limit here";
#else
    Folder folder;
    PutAsset(folder / "zelmot.exe", Trailer());
    auto runUnder = [&](rlim_t kib) {
        fs::remove(folder / "t.jsonl");
        Process run(folder, Headless({{"ZELMOT_SNAPSHOT_AT", ""}}), [kib] {
            rlimit limit{kib * 1024, kib * 1024};
            setrlimit(RLIMIT_AS, &limit);
        });
        return run.Wait();
    };
    // 127: the dynamic loader gave up before the program started.
    auto loaded = [](const Outcome& o) { return o.exitCode != 127; };
    // The least limit that plays, to within 64 KiB.
    rlim_t low = 1024, high = 1 << 20;
    ASSERT_EQ(runUnder(high).exitCode, 0);
    while (high - low > 64) {
        const rlim_t middle = (low + high) / 2;
        (runUnder(middle).exitCode == 0 ? high : low) = middle;
    }
    int failures = 0, notLoaded = 0;
    std::map<int, int> outcomes;
    for (rlim_t kib = high + 64; kib > 1024 && notLoaded < 8; kib -= 4) {
        const Outcome o = runUnder(kib);
        if (!loaded(o)) {
            ++notLoaded;
            continue;
        }
        notLoaded = 0;
        const std::string what = std::to_string(kib) + " KiB: exit " + std::to_string(o.exitCode) + ", signal " +
                                 std::to_string(o.signal) + ", " + o.err;
        ASSERT_EQ(o.signal, 0) << what;
        ++outcomes[o.exitCode];
        if (o.exitCode == 0) continue;
        ++failures;
        const auto lines = TraceLines(folder);
        if (o.exitCode == 203) {
            EXPECT_TRUE(IsErrorReport(o.out, 203)) << what;
            EXPECT_EQ(
                o.err,
                "zelmot: the host has no memory left for the intro's buffers (a memory limit such as ulimit -v)\n")
                << what;
            // The same trace as a heap too small for the block that failed.
            const int granted = Count(lines, "alloc");
            Folder small;
            PutAsset(small / "zelmot.exe", Trailer());
            Process full(small,
                         Headless({{"ZELMOT_SNAPSHOT_AT", ""}, {"ZELMOT_HEAP", std::to_string(granted * 64000)}}));
            const Outcome f = full.Wait();
            EXPECT_EQ(f.exitCode, 203);
            EXPECT_EQ(f.out, o.out) << what;
            EXPECT_TRUE(lines == TraceLines(small)) << what;
        } else {
            EXPECT_EQ(o.exitCode, 71) << what;
            EXPECT_EQ(CountLines(o.err, ""), 1) << what;
            EXPECT_EQ(CountLines(o.err, "memory"), 1) << what;
            if (!lines.empty()) {
                EXPECT_EQ(lines.back(), ExitEvent(71)) << what;
            }
        }
    }
    EXPECT_GT(failures, 0) << "no limit between loading and playing made an allocation fail";
    for (const auto& [code, runs] : outcomes) std::printf("exit %d: %d runs\n", code, runs);
#endif
}

}  // namespace
