// Reading PNG and JPEG files of any colour type as RGBA.
#include <stb_image.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "fit/fit.h"

namespace zelmot::fit {

RgbaImage loadImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) throw AssetError("empty file");
  if (bytes.size() > 0x7fffffffu) throw AssetError("file too large");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int w = 0;
  int h = 0;
  int channels = 0;
  // Ask the header first, so a huge picture is refused before it is decoded.
  if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0) {
    throw AssetError(std::string("not a picture this tool reads (PNG or JPEG): ") +
                     stbi_failure_reason());
  }
  if (w <= 0 || h <= 0) throw AssetError("picture has no pixels");
  if (static_cast<std::size_t>(w) > kMaxSide || static_cast<std::size_t>(h) > kMaxSide) {
    throw AssetError("picture is " + std::to_string(w) + "x" + std::to_string(h) +
                     ", at most " + std::to_string(kMaxSide) + " pixels a side are read");
  }
  struct Free {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
  };
  std::unique_ptr<stbi_uc, Free> pixels(stbi_load_from_memory(data, length, &w, &h, &channels, 4));
  if (!pixels) throw AssetError(std::string("cannot decode: ") + stbi_failure_reason());
  RgbaImage image;
  image.width = static_cast<std::size_t>(w);
  image.height = static_cast<std::size_t>(h);
  image.pixels.assign(pixels.get(), pixels.get() + image.width * image.height * 4);
  return image;
}

RgbaImage loadImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AssetError("cannot open");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw AssetError("read failed");
  return loadImage(bytes);
}

}  // namespace zelmot::fit
