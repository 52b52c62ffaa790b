// ZELMOT_SNAPSHOT_DIR and ZELMOT_SNAPSHOT_AT: the screen state dumped at the
// points asked for, as TAG.vram (graphics memory), TAG.text (text memory),
// TAG.dac (the colour table), TAG.json (mode, rows, cursor, attribute) and
// a picture when the displays give one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine/console.h"
#include "platform/host/machine/display_port.h"
#include "platform/host/machine/screen.h"
#include "platform/host/machine/settings.h"

namespace vpc {

class Snapshots {
public:
    using Picture = decltype(Displays::writeSnapshotPicture);

    Snapshots(const Settings& settings, const Screen& screen, const Console& console);
    void SetPicture(Picture picture) { picture_ = picture; }

    // The points: frame N (the N-th poll), before every mode change, the exit.
    void AtPoll(std::uint64_t polls);
    void BeforeModeChange();
    bool AtExit() const { return atExit_; }

    // One snapshot, its files put in place together.  The first that cannot
    // be written is reported and stops the snapshots.
    void Take(const std::string& tag);

private:
    std::string folder_;
    std::vector<std::uint64_t> frames_;  // sorted
    std::size_t nextFrame_ = 0;
    bool atModes_;
    bool atExit_;
    unsigned modeChanges_ = 0;
    const Screen& screen_;
    const Console& console_;
    Picture picture_ = nullptr;
    bool stopped_ = false;
};

}  // namespace vpc
