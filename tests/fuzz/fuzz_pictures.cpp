// Arbitrary bytes as a picture given to `zelmot-assets fit`: told apart by
// their first bytes, through libpng or libjpeg-turbo within limits, then
// framed as the picture (crop, letterbox and stretch) and as the sprite. A
// refusal is the only error allowed; the sanitizers and libFuzzer's limits
// on time and memory catch the rest.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fit/fit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Smaller than the tool's limits, for more inputs a second: the
    // decoders take the same paths at any size.
    zelmot::PictureLimits limits;
    limits.maxSide = 4096;
    limits.maxPixels = 1 << 20;
    limits.maxDecoderMemory = 32 << 20;
    try {
        const zelmot::fit::RgbaImage image = zelmot::fit::LoadImage(std::span(data, size), limits);
        const std::size_t pixels = image.width * image.height;
        if (image.pixels.size() != pixels * 4) __builtin_trap();
        // Large pictures take long to resample under the sanitizers; the
        // framing is the same at every size.
        if (pixels <= 1 << 16) {
            // Every frame, each placed as the input's length says.
            const auto gravity = static_cast<zelmot::fit::Gravity>(size % 5);
            zelmot::fit::FramePicture(image, zelmot::fit::Frame::Crop, gravity);
            zelmot::fit::FramePicture(image, zelmot::fit::Frame::Letterbox, gravity);
            zelmot::fit::FramePicture(image, zelmot::fit::Frame::Stretch);
            zelmot::fit::FrameSprite(image);
        }
    } catch (const zelmot::AssetError&) {
    }
    return 0;
}
