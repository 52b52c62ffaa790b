// Screenshots and recordings from the window.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/display/captures.h"
#include "platform/host/display/displays.h"
#include "platform/host/display/picture_file.h"
#include "platform/host/display/window.h"

namespace vpc {

// Saves the window's picture as a PNG and runs a GIF recording, each written to a temporary file
// that PlaceCapture then puts in the capture folder. Both kinds share captureDir_ and the counter
// nextCapture_. A recording lasts from StartRecording to StopRecording, with recording_ non-null
// and recordingTemp_ holding its path meanwhile.
void WindowDisplay::Screenshot() {
    if (!PngBuilt) {
        std::fprintf(stderr, "zelmot: this build cannot write screenshots (it was built without libpng)\n");
        return;
    }
    // A width of 0 means there is no picture to write yet, so no file is made.
    if (image_.width == 0) return;
    const std::string temp = EnsureFolder(captureDir_) ? TemporaryCapture(captureDir_, ".png") : std::string();
    std::string placed;
    if (!temp.empty() && WritePng(temp, image_) && PlaceCapture(captureDir_, temp, ".png", nextCapture_, placed)) {
        std::fprintf(stderr, "zelmot: screenshot %s\n", placed.c_str());
        return;
    }
    // errno is kept before unlink, which may set it anew and hide why the screenshot failed.
    const int error = errno;
    if (!temp.empty()) unlink(temp.c_str());
    std::fprintf(stderr, "zelmot: cannot write a screenshot in \"%s\": %s\n", captureDir_.c_str(),
                 std::strerror(error));
}

void WindowDisplay::StartRecording() {
    if (!GifBuilt) {
        std::fprintf(stderr, "zelmot: this build cannot record (it was built without giflib)\n");
        return;
    }
    recordingTemp_ = EnsureFolder(captureDir_) ? TemporaryCapture(captureDir_, ".gif") : std::string();
    if (recordingTemp_.empty()) {
        std::fprintf(stderr, "zelmot: cannot record in \"%s\": %s\n", captureDir_.c_str(), std::strerror(errno));
        return;
    }
    std::string error;
    recording_ = OpenGifRecorder(recordingTemp_, screen_, error);
    if (recording_ == nullptr) {
        // recording_ stays null here, so a later StopRecording returns at once and never tries to
        // place the removed file.
        unlink(recordingTemp_.c_str());
        std::fprintf(stderr, "zelmot: cannot record: %s\n", error.c_str());
        return;
    }
    // The screen as it is now is the recording's first picture.
    recording_->Refresh();
}

void WindowDisplay::StopRecording() {
    if (!recording_) return;
    // The recorder ends and is destroyed before PlaceCapture takes its file, so none is still
    // attached to it.
    recording_->Finish(true);
    recording_.reset();
    std::string placed;
    if (PlaceCapture(captureDir_, recordingTemp_, ".gif", nextCapture_, placed)) {
        std::fprintf(stderr, "zelmot: recording %s\n", placed.c_str());
    } else {
        std::fprintf(stderr, "zelmot: cannot keep the recording in \"%s\": %s\n", captureDir_.c_str(),
                     std::strerror(errno));
    }
    ShowTitle();
}

}  // namespace vpc
