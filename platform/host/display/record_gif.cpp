// ZELMOT_RECORD: an animated GIF, one image per refresh that changed the
// picture.  Each image carries only the rectangle that changed; its delay
// keeps real time at 70 Hz in whole centiseconds.
#include <gif_lib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/host/display/displays.h"
#include "platform/host/machine/heap.h"
#include "platform/host/machine/messages.h"
#include "platform/host/machine/output_file.h"
#include "platform/host/machine/signals.h"
#include "platform/host/display/render.h"
#include "platform/host/display/screen_watch.h"

namespace vpc {

const bool GifBuilt = true;

namespace {

// The GIF's canvas holds the text screens unscaled; mode 13h is shown with
// each pixel doubled, as a monitor's 400 lines show it.
constexpr int CanvasWidth = 640;
constexpr int CanvasHeight = 400;

// Browsers stretch delays under 2 cs to a tenth of a second, so a picture
// that would show for less is replaced by its successor.
constexpr int MinimumDelay = 2;

// Centiseconds from the first refresh to the start of refresh r.
std::uint64_t Centiseconds(std::uint64_t r) { return (r * 100 + 35) / 70; }

class GifRecorder : public Display {
public:
    GifRecorder(std::string path, const Screen& screen) : path_(std::move(path)), screen_(screen) {
        shown_.assign(static_cast<std::size_t>(CanvasWidth) * CanvasHeight, 0);
        pending_.assign(shown_.size(), 0);
        pendingColors_.assign(shown_.size(), 0);
        scratchIndices_.assign(shown_.size(), 0);
        scratchColors_.assign(shown_.size(), 0);
    }
    // Unfinished, nothing is left: the file is only put in place by Finish.
    ~GifRecorder() override {
        if (gif_ != nullptr) {
            int error = 0;
            EGifCloseFile(gif_, &error);
        }
    }

    // Empty, or why the recording cannot be made.
    std::string Start() {
        if (!out_.Open(path_)) return Why(WriteFailure(errno));
        int code = 0;
        // At start-up a full host ends the run (71) before it begins.
        while ((gif_ = EGifOpen(this, WriteOut, &code)) == nullptr) {
            if (code != E_GIF_ERR_NOT_ENOUGH_MEM || !HostMemoryFailed()) return Why(Reason(code));
        }
        EGifSetGifVersion(gif_, true);
        // No global colour table: every image brings the colour table it was shown with.
        if (EGifPutScreenDesc(gif_, CanvasWidth, CanvasHeight, 8, 0, nullptr) != GIF_OK) {
            const std::string why = Why(Reason(gif_->Error));
            EGifCloseFile(gif_, &code);
            gif_ = nullptr;
            out_.Discard();
            return why;
        }
        return {};
    }

    void Refresh() override {
        Capture(refreshes_);
        ++refreshes_;
    }

    void Finish(bool) override {
        if (gif_ == nullptr) return;
        // Out of host memory in the middle of a picture, the recording ends
        // before it, complete.
        if (!memoryFailed_) {
            // What was drawn since the last refresh counts as one more refresh.
            Capture(refreshes_);
            ++refreshes_;
            if (hasPending_) WritePending(refreshes_);
        }
        Close();
    }

private:
    void Capture(std::uint64_t at) {
        if (gif_ == nullptr || !watch_.Changed(screen_)) return;
        RenderIndexed(screen_, screen_.CursorVisible(), image_);
        const int scale = image_.width == 320 ? 2 : 1;
        std::vector<std::uint32_t>& colors = scratchColors_;
        std::vector<std::uint8_t>& indices = scratchIndices_;
        for (int y = 0; y < image_.height * scale; ++y) {
            const std::uint8_t* source = image_.pixels + (y / scale) * image_.width;
            for (int x = 0; x < image_.width * scale; ++x) {
                const std::uint8_t index = source[x / scale];
                indices[y * CanvasWidth + x] = index;
                colors[y * CanvasWidth + x] = image_.palette[index];
            }
        }
        if (colors == (hasPending_ ? pendingColors_ : shown_)) return;  // same picture
        if (hasPending_ && Centiseconds(at) - Centiseconds(pendingAt_) >= MinimumDelay) {
            WritePending(at);
        }
        if (!hasPending_) pendingAt_ = at;
        hasPending_ = true;
        pending_.swap(indices);
        pendingColors_.swap(colors);
        colorCount_ = image_.colors;
        std::memcpy(pendingPalette_, image_.palette, sizeof pendingPalette_);
    }

    // Writes the pending picture, shown until refresh `until`.
    void WritePending(std::uint64_t until) {
        hasPending_ = false;
        if (gif_ == nullptr) return;  // stopped by a failed write
        int left = CanvasWidth, top = CanvasHeight, right = -1, bottom = -1;
        for (int y = 0; y < CanvasHeight; ++y) {
            const std::uint32_t* a = &pendingColors_[y * CanvasWidth];
            const std::uint32_t* b = &shown_[y * CanvasWidth];
            if (std::memcmp(a, b, CanvasWidth * sizeof *a) == 0) continue;
            if (top > y) top = y;
            bottom = y;
            for (int x = 0; x < CanvasWidth; ++x) {
                if (a[x] != b[x]) {
                    if (left > x) left = x;
                    if (right < x) right = x;
                }
            }
        }
        if (bottom < 0) {
            // Back to what is shown already: one pixel keeps the timing.
            left = right = top = bottom = 0;
        }
        const int delay = static_cast<int>(Centiseconds(until) - Centiseconds(pendingAt_));
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = delay;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ColorMapObject* map = nullptr;
        while ((map = GifMakeMapObject(colorCount_, nullptr)) == nullptr) {
            if (!AfterMemoryFailed()) {
                Fail(E_GIF_ERR_NOT_ENOUGH_MEM);
                return;
            }
        }
        for (int i = 0; i < colorCount_; ++i) {
            map->Colors[i].Red = static_cast<GifByteType>(pendingPalette_[i] >> 16);
            map->Colors[i].Green = static_cast<GifByteType>(pendingPalette_[i] >> 8);
            map->Colors[i].Blue = static_cast<GifByteType>(pendingPalette_[i]);
        }
        const int width = right - left + 1;
        bool ok = Gif([&] { return EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension); }) &&
                  Gif([&] { return EGifPutImageDesc(gif_, left, top, width, bottom - top + 1, false, map); });
        for (int y = top; ok && y <= bottom; ++y) {
            ok = Gif([&] { return EGifPutLine(gif_, &pending_[y * CanvasWidth + left], width); });
            std::memcpy(&shown_[y * CanvasWidth + left], &pendingColors_[y * CanvasWidth + left],
                        width * sizeof(std::uint32_t));
        }
        GifFreeMapObject(map);
        if (!ok && gif_ != nullptr) Fail(gif_->Error);
    }

    // giflib allocates with malloc, not operator new: a failure there is the
    // host's memory all the same.  True when worth trying again (the run
    // ends otherwise, and its way out finishes this recording without the
    // picture under way).
    bool AfterMemoryFailed() {
        memoryFailed_ = true;
        const bool again = HostMemoryFailed();
        memoryFailed_ = !again;
        return again;
    }

    // One giflib call, made again when it failed for memory and more was found.
    template <typename Call>
    bool Gif(Call call) {
        while (call() != GIF_OK) {
            if (gif_ == nullptr || gif_->Error != E_GIF_ERR_NOT_ENOUGH_MEM || !AfterMemoryFailed()) return false;
        }
        return true;
    }

    static int WriteOut(GifFileType* gif, const GifByteType* bytes, int length) {
        auto* self = static_cast<GifRecorder*>(gif->UserData);
        if (self->out_.Write(bytes, static_cast<std::size_t>(length))) return length;
        self->writeError_ = errno;
        return 0;
    }

    // What went wrong: the file's own error when a write failed.
    std::string Reason(int gifError) const {
        if (writeError_ != 0) return WriteFailure(writeError_);
        const char* text = GifErrorString(gifError);  // none for some codes
        return text != nullptr ? text : "giflib error " + std::to_string(gifError);
    }
    std::string Why(const std::string& reason) const {
        return "ZELMOT_RECORD: cannot write \"" + path_ + "\": " + reason;
    }

    // The first failure is reported; what was recorded is dropped, and an
    // old file of that name stays as it was.
    void Fail(int gifError) {
        // A reader that stopped, given up for a signal that ends the run, is no news.
        if (writeError_ != GaveWay || !PendingSignal) {
            Say("ZELMOT_RECORD: cannot write \"" + path_ + "\" (" + Reason(gifError) + "); recording stopped");
        }
        if (gif_ != nullptr) {
            int error = 0;
            EGifCloseFile(gif_, &error);
            gif_ = nullptr;
        }
        out_.Discard();
    }

    // Completes the file and puts it in place.
    void Close() {
        if (gif_ == nullptr) return;
        int error = 0;
        const bool closed = EGifCloseFile(gif_, &error) == GIF_OK;
        gif_ = nullptr;
        if (!closed) {
            Fail(error);
        } else if (!out_.Commit()) {
            writeError_ = errno;
            Fail(0);
        }
    }

    GifFileType* gif_ = nullptr;
    bool memoryFailed_ = false;  // a picture under way met a full host
    OutputFile out_;
    int writeError_ = 0;
    std::string path_;
    const Screen& screen_;
    ScreenWatch watch_;
    IndexedImage image_;
    std::uint64_t refreshes_ = 0;
    // The canvas as the GIF shows it so far.
    std::vector<std::uint32_t> shown_;
    // The latest picture, not written until it is known how long it shows.
    bool hasPending_ = false;
    std::uint64_t pendingAt_ = 0;
    std::vector<std::uint8_t> pending_;
    std::vector<std::uint32_t> pendingColors_;
    std::uint32_t pendingPalette_[256] = {};
    int colorCount_ = 256;
    std::vector<std::uint8_t> scratchIndices_;
    std::vector<std::uint32_t> scratchColors_;
};

}  // namespace

std::unique_ptr<Display> OpenGifRecorder(const std::string& path, const Screen& screen, std::string& error) {
    auto recorder = std::make_unique<GifRecorder>(path, screen);
    error = recorder->Start();
    if (!error.empty()) return nullptr;
    return recorder;
}

}  // namespace vpc
