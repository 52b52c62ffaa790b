// png_io's path forms: the bounded read and the whole-file write of
// file_io.h around the decoders and encoders, which work in memory.
#include "assetlib/file_io.h"
#include "assetlib/png_io.h"

namespace zelmot {
namespace {

// Messages about one file name it.
template <typename F>
auto inFile(const std::string& path, F&& f) {
  try {
    return f();
  } catch (const AssetError& e) {
    throw AssetError(path + ": " + e.what());
  }
}

}  // namespace

IndexedImage readIndexedPng(const std::string& path, const Palette& palette,
                            const PictureLimits& limits) {
  const std::vector<std::uint8_t> bytes = readInputFile(path, limits.maxBytes);
  return inFile(path, [&] { return decodeIndexedPng(bytes, palette, limits); });
}

void writeIndexedPng(const std::string& path, const IndexedImage& image,
                     const Palette& palette, std::optional<std::uint8_t> transparent) {
  const std::vector<std::uint8_t> file =
      inFile(path, [&] { return encodeIndexedPng(image, palette, transparent); });
  writeWholeFile(path, file);
}

void writeRgbPng(const std::string& path, std::size_t width, std::size_t height,
                 const std::vector<std::uint8_t>& rgb) {
  const std::vector<std::uint8_t> file = inFile(path, [&] { return encodeRgbPng(width, height, rgb); });
  writeWholeFile(path, file);
}

}  // namespace zelmot
