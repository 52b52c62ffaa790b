/*
 * Decides when a snapshot is due and writes one. AtPoll and BeforeModeChange turn their points
 * into a tag and call Take, which reads the screen and console, builds the colour table and the
 * JSON in local buffers and writes the parts first, committing them only afterwards. A real
 * failure sets stopped_, after which Take returns at once.
 */
#include "platform/host/machine/snapshots.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "platform/host/machine/messages.h"
#include "platform/host/machine/output_file.h"
#include "platform/host/machine/signals.h"

namespace vpc {

namespace {

bool WriteFile(const std::string& path, const void* data, std::size_t size, OutputFile& out) {
    return out.Open(path) && out.Write(data, size);
}

}  // namespace

Snapshots::Snapshots(const Settings& settings, const Screen& screen, const Console& console)
    : folder_(settings.snapshotDir),
      frames_(settings.snapshotFrames),
      atModes_(settings.snapshotModes),
      atExit_(settings.snapshotExit),
      screen_(screen),
      console_(console) {}

// Only the next frame of the sorted list is compared; poll 70 gives the tag frame-000070.
void Snapshots::AtPoll(std::uint64_t polls) {
    if (nextFrame_ < frames_.size() && frames_[nextFrame_] == polls) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "frame-%06" PRIu64, polls);
        Take(tag);
        ++nextFrame_;
    }
}

// The count goes up even when no snapshot is taken; the first change is mode-1.
void Snapshots::BeforeModeChange() {
    ++modeChanges_;
    if (atModes_) Take("mode-" + std::to_string(modeChanges_));
}

void Snapshots::Take(const std::string& tag) {
    if (stopped_) return;
    const std::string base = folder_ + "/" + tag;
    std::uint8_t dac[768];
    // Three bytes an entry, red first: entry 2 fills bytes 6 to 8.
    for (int i = 0; i < 256; ++i) {
        const Rgb6 c = screen_.Entry(static_cast<std::uint8_t>(i));
        dac[i * 3] = c.red;
        dac[i * 3 + 1] = c.green;
        dac[i * 3 + 2] = c.blue;
    }
    char json[128];
    // The cursor is written 1-based, so column 0 becomes 1.
    const int length = std::snprintf(json, sizeof json, "{\"mode\":%u,\"rows\":%u,\"cursor\":[%u,%u],\"attr\":%u}\n",
                                     unsigned{screen_.Mode()}, unsigned{screen_.Rows()}, screen_.CursorColumn() + 1u,
                                     screen_.CursorRow() + 1u, unsigned{console_.Attribute()});
    // All of a snapshot or none of it: its files are put in place together,
    // once each is written whole.  A part that is a pipe whose reader
    // stopped is lost to that pipe alone.
    struct Part {
        const char* extension;
        const void* data;
        std::size_t size;
    };
    const Part contents[4] = {{".vram", screen_.Graphics(), 64000},
                              {".text", screen_.Text(), 8000},
                              {".dac", dac, sizeof dac},
                              {".json", json, static_cast<std::size_t>(length)}};
    OutputFile parts[4];
    bool keep[4] = {};
    bool gaveWay = false;
    // Must run right after the write it judges, as it reads errno. GaveWay counts as done, so the
    // other parts go on.
    const auto written = [&gaveWay](bool done) {
        if (done || errno != GaveWay) return done;
        gaveWay = true;
        return true;
    };
    bool ok = true;
    for (int i = 0; ok && i < 4; ++i) {
        // A part that gave way stays false here and is not committed below.
        keep[i] = WriteFile(base + contents[i].extension, contents[i].data, contents[i].size, parts[i]);
        ok = written(keep[i]);
    }
    ok = ok && written(picture_ == nullptr || picture_(screen_, base));
    // Reached with ok set only when the parts and the picture are through; the first failed commit
    // stops those after it.
    for (int i = 0; i < 4; ++i) ok = ok && (!keep[i] || parts[i].Commit());
    if (!ok) {
        Say("ZELMOT_SNAPSHOT_DIR: cannot write snapshot \"" + base + "\" (" + WriteFailure(errno) +
            "); snapshots stopped");
        stopped_ = true;
    } else if (gaveWay && !PendingSignal) {
        // (A signal ends the run as asked; the part not taken is no news.)
        Say("ZELMOT_SNAPSHOT_DIR: cannot write all of snapshot \"" + base + "\" (" + WriteFailure(GaveWay) + ")");
    }
}

}  // namespace vpc
