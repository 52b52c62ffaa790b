// An indexed image: one palette index per pixel, row-major.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelmot {

struct IndexedImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> pixels;

    IndexedImage() = default;
    IndexedImage(std::size_t w, std::size_t h, std::uint8_t fill = 0) : width(w), height(h), pixels(w * h, fill) {}

    std::uint8_t& At(std::size_t x, std::size_t y) { return pixels[y * width + x]; }
    std::uint8_t At(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
};

// Every refusal of the asset tools; the message is meant for one line.
class AssetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the decoders take on. The size is checked from the header, before
// anything is allocated for the pixels; the memory and the scans bound the
// work a small file can ask for.
struct PictureLimits {
    std::size_t maxBytes = std::size_t{128} << 20;  // of the file
    std::size_t maxSide = 16384;
    std::size_t maxPixels = 50'000'000;                     // 200 MB as RGBA
    std::size_t maxScans = 100;                             // of a progressive JPEG
    std::size_t maxDecoderMemory = std::size_t{160} << 20;  // libjpeg's own
    // When both are set, the only size taken (`what` names it in the message).
    std::size_t width = 0;
    std::size_t height = 0;
    const char* what = "picture";
};

inline void CheckPictureSize(std::uint64_t w, std::uint64_t h, const PictureLimits& limits) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (limits.width != 0 && limits.height != 0) {
        if (w != limits.width || h != limits.height) {
            throw AssetError(std::string(limits.what) + " is " + size + ", it must be " + std::to_string(limits.width) +
                             "x" + std::to_string(limits.height));
        }
        return;
    }
    if (w == 0 || h == 0) throw AssetError(std::string(limits.what) + " has no pixels");
    if (w > limits.maxSide || h > limits.maxSide) {
        throw AssetError(std::string(limits.what) + " is " + size + ", at most " + std::to_string(limits.maxSide) +
                         " pixels a side are read");
    }
    if (w * h > limits.maxPixels) {
        throw AssetError(std::string(limits.what) + " is " + size + ", at most " + std::to_string(limits.maxPixels) +
                         " pixels are read");
    }
}

}  // namespace zelmot
