// What both fuzz targets share: arbitrary bytes become the asset file
// "zelmot.exe" in a scratch folder of the process's own, on a freshly
// booted headless machine whose exit path (the error report, Terminate)
// comes back to the target instead of ending the process.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/trailer.h"
#include "platform/host/display/display.h"
#include "platform/host/machine/machine.h"
#include "support/scratch.h"

namespace fuzz {

inline std::jmp_buf endOfRun;

[[noreturn]] inline void BackToHarness(int) { std::longjmp(endOfRun, 1); }

// The loaders open "zelmot.exe" in the current directory: each run goes to
// the scratch folder and comes back, so libFuzzer's relative paths still
// hold.
inline int home = -1;
inline int work = -1;

inline void Initialize() {
    static const std::string folder = zelmot::support::MakeScratchFolder("zelmot-fuzz").string();
    home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    work = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || work < 0) std::abort();
    std::atexit([] { zelmot::support::RemoveScratchFolder(folder); });
    vpc::Machine::SetExitHook(BackToHarness);
}

// Always a whole trailer: a shorter file only ends at error 100 (which the
// suite covers), so the input is its start, padded with zeros, and a
// longer one its last bytes, all the loaders read of it.
inline void WriteAssetFile(const std::uint8_t* data, std::size_t size) {
    static std::uint8_t trailer[SpriteFromEnd];
    const std::size_t used = size < sizeof trailer ? size : sizeof trailer;
    std::memcpy(trailer, data + (size - used), used);
    std::memset(trailer + used, 0, sizeof trailer - used);
    const int fd = open("zelmot.exe", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < sizeof trailer;) {
        const ssize_t n = write(fd, trailer + done, sizeof trailer - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

// Headless, as fast as the host goes, Esc held from the start.
inline vpc::Settings HeadlessWithEsc() {
    vpc::Settings settings;
    settings.video = vpc::Video::None;
    settings.speed = vpc::Speed::Max;
    vpc::KeyEvent esc;
    esc.code = 0x01;
    esc.when = vpc::KeyEvent::When::Start;
    settings.keys.push_back(esc);
    return settings;
}

// Into the scratch folder with the input as the asset file, on a fresh
// machine; Leave() goes back.
inline void Enter(const std::uint8_t* data, std::size_t size) {
    if (fchdir(work) != 0) std::abort();
    WriteAssetFile(data, size);
    if (!vpc::Machine::Boot(HeadlessWithEsc(), vpc::HostDisplays()).empty()) std::abort();
}

inline void Leave() {
    if (fchdir(home) != 0) std::abort();
}

}  // namespace fuzz
