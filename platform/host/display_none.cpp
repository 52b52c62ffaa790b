// A build without any display: every run is headless.
#include "platform/host/display.h"

namespace vpc {

std::unique_ptr<Display> OpenScreen(const Settings&, Video& chosen, std::string&) {
    chosen = Video::None;
    return nullptr;
}

std::unique_ptr<Display> OpenRecorder(const Settings& settings, std::string& error) {
    if (!settings.recordPath.empty()) {
        error = "ZELMOT_RECORD: this build cannot record (it was built without giflib)";
    }
    return nullptr;
}

void WriteSnapshotExtras(const Machine&, const std::string&) {}

}  // namespace vpc
