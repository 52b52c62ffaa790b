// The intro's hot paths beside what the hardware can do at best, measured in
// the same run: each figure is printed with its floor and the ratio.  Run by
// `make bench`; nothing here is asserted.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/loaders.h"
#include "assets/trailer.h"
#include "intro/globals.h"
#include "platform/host/display/display.h"
#include "platform/host/machine/clock.h"
#include "platform/host/machine/machine.h"
#include "platform/host/display/render.h"
#include "platform/platform.h"
#include "scene/scene.h"

extern char** environ;

namespace {

// ---- the machine the benchmarks run on --------------------------------------

// A folder of our own holding zelmot.exe (the trailer alone), as the
// working directory, so the loaders find it by its plain name.
std::string folder;

vpc::Settings MaxSpeedHeadless() {
    vpc::Settings settings;
    settings.video = vpc::Video::None;
    settings.speed = vpc::Speed::Max;
    return settings;
}

void Boot(const vpc::Settings& settings) {
    const std::string error = vpc::Machine::Boot(settings, vpc::HostDisplays());
    if (!error.empty()) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::exit(1);
    }
}

// The intro up to the frame loop: buffers from the platform's heap, the
// picture and the sprite from the asset file, the orbit tables.
void PrepareScene() {
    // The order matters: LoadPicture writes through BackgroundBuffer, so the buffers come first,
    // and it also sets the graphics mode and palette before the reveal. The 100 ms wait that
    // RunIntro makes between the two is left out.
    AllocateBuffers();
    LoadPicture(AssetFile, BackgroundBuffer);
    RevealPicture();
    LoadSprite();
    BuildOrbitTables();
}

// Globals outlive a boot, so OrbitAngle is put back to 0 by hand. Without that, a second run in
// this process would start its orbit where the last one ended.
void FreshScene(const vpc::Settings& settings = MaxSpeedHeadless()) {
    Boot(settings);
    OrbitAngle = 0;
    PrepareScene();
}

// ---- figures and their floors -------------------------------------------------

constexpr std::uint64_t LoopFrames = 10000;  // Esc at this poll, then the 66 fade frames

// The frame loop itself, tracing off, for LoopFrames + 66 frames a run.
void BM_FrameLoop(benchmark::State& state) {
    vpc::Settings settings = MaxSpeedHeadless();
    vpc::KeyEvent esc;
    esc.code = 0x01;
    esc.when = vpc::KeyEvent::When::Poll;
    // The key is tied to a poll count and not to a time, so each run has the same length: 10000 +
    // 66 = 10066 frames.
    esc.at = LoopFrames;
    settings.keys.push_back(esc);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        // Booting and loading happen with the clock stopped; only RunFrameLoop is timed.
        state.PauseTiming();
        FreshScene(settings);
        state.ResumeTiming();
        RunFrameLoop();
        // The count is read from the machine booted for this iteration and added up, so the items
        // per second that the library reports are frames per second.
        frames += vpc::Machine::Get().Polls();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}
BENCHMARK(BM_FrameLoop)->Unit(benchmark::kMillisecond);

// Three separate heap blocks of one screen each. The vectors write their initial values on
// construction, so the pages are already touched before timing starts.
struct PlainScreens {
    std::vector<std::uint8_t> background = std::vector<std::uint8_t>(ScreenSize, 7);
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(ScreenSize);
    std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(ScreenSize);
};

// The floor for one frame: a plain copy from background to work, then one from work to screen,
// with no sprite and no platform calls.
void BM_TwoScreenCopies(benchmark::State& state) {
    PlainScreens s;
    for (auto _ : state) {
        std::memcpy(s.work.data(), s.background.data(), ScreenSize);
        // A barrier for the optimizer: pending writes count as visible here, between the two
        // copies as well as after them.
        benchmark::ClobberMemory();
        std::memcpy(s.screen.data(), s.work.data(), ScreenSize);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TwoScreenCopies);

void BM_DrawSprite(benchmark::State& state) {
    FreshScene();
    // Done once, outside the timing. The sprite is then drawn at one fixed position, so each pass
    // has the same work to do.
    CopyBackground();
    for (auto _ : state) {
        DrawSprite(100, 80);  // wholly on the screen: all 1400 pixels tested
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawSprite);

// The floor for DrawSprite: 70 x 20 = 1400 bytes moved in one block, with no test per pixel.
void BM_Copy1400(benchmark::State& state) {
    std::vector<std::uint8_t> from(1400, 9), to(1400);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Copy1400);

// The picture loader as it ships: the stream byte by byte through the
// platform, its dots, the mode set and the palette; each time on the
// loading screen, the cursor behind the message.
void BM_LoadPicture(benchmark::State& state) {
    FreshScene();
    for (auto _ : state) {
        state.PauseTiming();
        SetTextMode(259);
        MoveCursor(30, 25);
        SetTextColor(3);
        WriteText("Creating connection");
        state.ResumeTiming();
        LoadPicture(AssetFile, BackgroundBuffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * PictureFromEnd);
}
BENCHMARK(BM_LoadPicture);

// What it reads, the stream and the palette, in one request.
void BM_FreadPictureAndPalette(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(PictureFromEnd);
    for (auto _ : state) {
        std::FILE* f = std::fopen(AssetFile, "rb");
        std::fseek(f, -static_cast<long>(PictureFromEnd), SEEK_END);
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * PictureFromEnd);
}
BENCHMARK(BM_FreadPictureAndPalette);

// One image shared by both render benchmarks and allocated before main, so no allocation falls
// inside the timing.
std::unique_ptr<vpc::ScreenImage> image = std::make_unique<vpc::ScreenImage>();

void BM_RenderGraphics(benchmark::State& state) {
    FreshScene();  // mode 13h with the picture on it
    for (auto _ : state) {
        vpc::RenderScreen(vpc::Machine::Get().screen(), false, *image);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderGraphics);

void BM_RenderText(benchmark::State& state) {
    Boot(MaxSpeedHeadless());
    SetTextMode(259);  // the loading screen: 80 x 50 cells
    MoveCursor(30, 25);
    SetTextColor(3);
    WriteText("Creating connection..............");
    for (auto _ : state) {
        vpc::RenderScreen(vpc::Machine::Get().screen(), true, *image);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderText);

// 320 x 200 pixels at 4 bytes each make 256000. The summary uses this copy as the floor for both
// the graphics and the text refresh.
void BM_Copy256000(benchmark::State& state) {
    std::vector<std::uint8_t> from(256000, 3), to(256000);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Copy256000);

// ---- the summary ------------------------------------------------------------------

// Keeps each benchmark's best time per iteration (seconds) and its counters
// while the console reporter prints as usual.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;

    // Called by the library with finished runs. The base class is called last for the same runs,
    // so the usual table still appears.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Leaves out aggregates such as means, and runs with an error. The test for zero
            // iterations also guards the division below.
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            // The bare function name, without any option suffix, is the key that main looks up;
            // repeated runs of one benchmark share it and the smallest time wins.
            const std::string name = run.run_name.function_name;
            // The accumulated time is in seconds whatever unit a benchmark displays, so
            // BM_FrameLoop, shown in milliseconds, needs no conversion.
            const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
            if (!seconds.count(name) || t < seconds[name]) seconds[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Picks the unit by size: 2.5e-7 becomes "250.0 ns" and 0.0042 becomes "4.20 ms".
std::string Time(double seconds) {
    char text[32];
    if (seconds < 1e-6) std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    else if (seconds < 1e-3) std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    else std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    return text;
}

void PrintRatio(const char* figure, double figureSeconds, const char* floor, double floorSeconds, const char* target) {
    if (figureSeconds <= 0 || floorSeconds <= 0) {
        std::printf("%-34s (not measured in this run)\n", figure);
        return;
    }
    std::printf("%-34s %10s   %-26s %10s   %6.2fx   %s\n", figure, Time(figureSeconds).c_str(), floor,
                Time(floorSeconds).c_str(), figureSeconds / floorSeconds, target);
}

// ---- the whole headless run ------------------------------------------------------

struct WholeRun {
    bool ran = false;
    int status = 0;
    double seconds = 0;
    long maxRssKb = 0;
};

double Now() { return static_cast<double>(vpc::MonotonicNs()) / vpc::NsPerSecond; }

// One run of the program in its own folder, under /usr/bin/time -v when it
// is there (its peak resident set), else with the kernel's own count.
WholeRun RunProgram(const std::string& exe, std::uint64_t escAt) {
    WholeRun result;
    const std::string dir = exe.substr(0, exe.rfind('/'));
    const std::string timeLog = folder + "/time.log";
    const bool haveTime = access("/usr/bin/time", X_OK) == 0;
    std::vector<std::string> args;
    if (haveTime) args = {"/usr/bin/time", "-v", "-o", timeLog};
    args.push_back("./zelmot.exe");
    std::vector<std::string> env = {"ZELMOT_VIDEO=none", "ZELMOT_SPEED=max", "ZELMOT_KEYS=esc@" + std::to_string(escAt),
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    rusage usage{};
    if (pid < 0 || wait4(pid, &result.status, 0, &usage) != pid) return result;
    result.seconds = Now() - start;
    result.ran = true;
    result.maxRssKb = usage.ru_maxrss;
    if (haveTime) {
        std::ifstream log(timeLog);
        const std::string key = "Maximum resident set size (kbytes):";
        for (std::string line; std::getline(log, line);) {
            if (const auto at = line.find(key); at != std::string::npos) {
                result.maxRssKb = std::atol(line.c_str() + at + key.size());
            }
        }
    }
    return result;
}

void PrintWholeRun(const std::string& exe) {
    constexpr std::uint64_t EscAt = 100000;
    constexpr double Frames = EscAt + 66;
    constexpr double FixedWait = 0.1;  // the one timed wait before the reveal
    std::printf("\nWhole run: ZELMOT_VIDEO=none ZELMOT_SPEED=max ZELMOT_KEYS=esc@%llu ./zelmot.exe\n",
                static_cast<unsigned long long>(EscAt));
    WholeRun best;
    long peak = 0;
    for (int i = 0; i < 5; ++i) {
        const WholeRun r = RunProgram(exe, EscAt);
        if (!r.ran || !WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
            std::printf("  the run failed (status %d)\n", r.status);
            return;
        }
        if (!best.ran || r.seconds < best.seconds) best = r;
        peak = std::max(peak, r.maxRssKb);
    }
    std::printf("  best of 5: %.3f s wall for %.0f frames\n", best.seconds, Frames);
    std::printf("  %-40s %9.0f   target >= 150000\n", "frames per second (whole run)", Frames / best.seconds);
    std::printf("  %-40s %9.0f\n", "frames per second (without the 100 ms wait)", Frames / (best.seconds - FixedWait));
    std::printf("  %-40s %9.2f MB  target < 8 MB\n", "peak resident set (max of 5)", static_cast<double>(peak) / 1024);
}

void MakeAssetFolder(const char* trailer) {
    // A writable array, because mkdtemp puts the real name in place of the X characters.
    char name[] = "/tmp/zelmot-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        std::perror("bench: mkdtemp");
        std::exit(1);
    }
    folder = name;
    std::ifstream in(trailer, std::ios::binary);
    std::ofstream out(folder + "/zelmot.exe", std::ios::binary);
    out << in.rdbuf();
    // A missing source fails in; an empty one fails out, since inserting no characters sets its
    // fail bit.
    if (!in || !out) {
        std::fprintf(stderr, "bench: cannot copy the trailer %s\n", trailer);
        std::exit(1);
    }
    // Closed now so that all bytes are in the file before a loader opens it. The directory changes
    // only after the copy, as the trailer's path may be relative.
    out.close();
    if (chdir(folder.c_str()) != 0) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    MakeAssetFolder(ZELMOT_BENCH_TRAILER);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    auto t = [&](const char* name) { return collector.seconds.count(name) ? collector.seconds[name] : 0.0; };
    // One port read per frame: each loop run is LoopFrames + 66 frames.
    const double frame = t("BM_FrameLoop") / static_cast<double>(LoopFrames + 66);
    std::printf("\n%-34s %10s   %-26s %10s   %7s   %s\n", "figure", "time", "floor", "time", "ratio", "target");
    PrintRatio("one frame at max speed", frame, "2 x memcpy 64000 bytes", t("BM_TwoScreenCopies"), "<= 1.5x");
    PrintRatio("DrawSprite (all 1400 pixels)", t("BM_DrawSprite"), "memcpy 1400 bytes", t("BM_Copy1400"), "");
    PrintRatio("LoadPicture", t("BM_LoadPicture"), "one fread of 27002 bytes", t("BM_FreadPictureAndPalette"), "");
    PrintRatio("refresh: mode 13h to 32-bit", t("BM_RenderGraphics"), "memcpy 256000 bytes", t("BM_Copy256000"), "");
    PrintRatio("refresh: 80x50 text to 32-bit", t("BM_RenderText"), "memcpy 256000 bytes", t("BM_Copy256000"), "");

#ifdef ZELMOT_EXE_PATH
    PrintWholeRun(ZELMOT_EXE_PATH);
#else
    std::printf("\nWhole run: no zelmot.exe in this build\n");
#endif
    std::fflush(stdout);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::_Exit(0);  // the machine's own exit path is not needed here
}
