// A build without giflib: no recording.
#include "platform/host/display/displays.h"

namespace vpc {

const bool GifBuilt = false;

std::unique_ptr<Display> OpenGifRecorder(const std::string&, const Screen&, std::string& error) {
    error = "ZELMOT_RECORD: this build cannot record (it was built without giflib)";
    return nullptr;
}

}  // namespace vpc
