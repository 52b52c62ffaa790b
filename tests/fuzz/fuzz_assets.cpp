// Arbitrary bytes as the asset file: both loaders, then the frame loop with
// Esc held from the start (its 67 frames).  A normal return and the
// run-time error report are the only allowed outcomes; the sanitizers and
// libFuzzer's time-out catch the rest.
#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/loaders.h"
#include "intro/globals.h"
#include "platform/host/machine/machine.h"
#include "platform/platform.h"
#include "scene/scene.h"

namespace {

std::jmp_buf endOfRun;

// The machine's exit path (the error report, Terminate) comes back here
// instead of ending the process.
[[noreturn]] void BackToHarness(int) { std::longjmp(endOfRun, 1); }

vpc::Settings HeadlessWithEsc() {
    vpc::Settings settings;
    settings.video = vpc::Video::None;
    settings.speed = vpc::Speed::Max;
    vpc::KeyEvent esc;
    esc.code = 0x01;
    esc.when = vpc::KeyEvent::When::Start;
    settings.keys.push_back(esc);
    return settings;
}

void WriteAssetFile(const std::uint8_t* data, std::size_t size) {
    const int fd = open("zelmot.exe", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

// The loaders open "zelmot.exe" in the current directory: each run goes to a
// folder of its own and comes back, so libFuzzer's relative paths still hold.
int home = -1;
int work = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char folder[] = "/tmp/zelmot-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    work = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || work < 0) std::abort();
    std::atexit([] {
        unlink((std::string(folder) + "/zelmot.exe").c_str());
        rmdir(folder);
    });
    vpc::Machine::SetExitHook(BackToHarness);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (fchdir(work) != 0) std::abort();
    WriteAssetFile(data, size);
    if (!vpc::Machine::Boot(HeadlessWithEsc()).empty()) std::abort();
    if (setjmp(endOfRun) == 0) {
        OrbitAngle = 0;  // zero at start-up, as on a fresh run
        AllocateBuffers();
        LoadPicture(AssetFile, BackgroundBuffer);
        LoadSprite();
        BuildOrbitTables();
        RunFrameLoop();
        ReleaseBuffers();
    }
    if (fchdir(home) != 0) std::abort();
    return 0;
}
