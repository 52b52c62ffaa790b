// png_io's path forms: the bounded read and the whole-file write of
// file_io.h around the decoders and encoders, which work in memory.
#include "assetlib/file_io.h"
#include "assetlib/png_io.h"

namespace zelmot {
namespace {

// Messages about one file name it.
template <typename F>
auto InFile(const std::string& path, F&& f) {
    try {
        return f();
    } catch (const AssetError& e) {
        throw AssetError(path + ": " + e.what());
    }
}

}  // namespace

IndexedImage ReadIndexedPng(const std::string& path, const Palette& palette, const PictureLimits& limits) {
    const std::vector<std::uint8_t> bytes = ReadInputFile(path, limits.maxBytes);
    return InFile(path, [&] { return DecodeIndexedPng(bytes, palette, limits); });
}

void WriteIndexedPng(const std::string& path, const IndexedImage& image, const Palette& palette,
                     std::optional<std::uint8_t> transparent) {
    const std::vector<std::uint8_t> file = InFile(path, [&] { return EncodeIndexedPng(image, palette, transparent); });
    WriteWholeFile(path, file);
}

void WriteRgbPng(const std::string& path, std::size_t width, std::size_t height, const std::vector<std::uint8_t>& rgb) {
    const std::vector<std::uint8_t> file = InFile(path, [&] { return EncodeRgbPng(width, height, rgb); });
    WriteWholeFile(path, file);
}

}  // namespace zelmot
