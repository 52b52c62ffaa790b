// Reading PNG and JPEG files of any colour type as RGBA.
#include <stb_image.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "fit/fit.h"

namespace zelmot::fit {
namespace {

// The sides are checked before the product, which therefore stays small. 16384x4096 is exactly
// kMaxPixels and passes; one more row is refused.
void checkSize(std::uint64_t w, std::uint64_t h) {
  if (w == 0 || h == 0) throw AssetError("picture has no pixels");
  if (w > kMaxSide || h > kMaxSide) {
    throw AssetError("picture is " + std::to_string(w) + "x" + std::to_string(h) + ", at most " +
                     std::to_string(kMaxSide) + " pixels a side are read");
  }
  if (w * h > kMaxPixels) {
    throw AssetError("picture is " + std::to_string(w) + "x" + std::to_string(h) + ", at most " +
                     std::to_string(kMaxPixels) + " pixels are read");
  }
}

// A PNG's size from its header. stb refuses pictures too large or empty
// with no more than "unknown image type"; this says what is wrong.
void checkPngHeader(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Anything that is not a PNG, or is too short to hold both size fields, passes silently here and
  // is left to stb.
  if (b.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), b.begin())) return;
  // IHDR comes first in a PNG: 8 bytes of signature and 4 of chunk length put its name at 12, the
  // width at 16 and the height at 20.
  if (b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') return;
  auto be32 = [&](std::size_t at) {
    // PNG stores the high byte first: 00 00 01 40 gives 256 + 64 = 320.
    return std::uint64_t{b[at]} << 24 | std::uint64_t{b[at + 1]} << 16 | std::uint64_t{b[at + 2]} << 8 | b[at + 3];
  };
  checkSize(be32(16), be32(20));
}

}  // namespace

RgbaImage loadImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) throw AssetError("empty file");
  // stb takes the length as an int, so the cast below must not overflow.
  if (bytes.size() > 0x7fffffffu) throw AssetError("file too large");
  checkPngHeader(bytes);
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
  // A negative size becomes 0 and is reported as having no pixels.
  checkSize(static_cast<std::uint64_t>(w < 0 ? 0 : w), static_cast<std::uint64_t>(h < 0 ? 0 : h));
  struct Free {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
  };
  // The last argument asks for four channels whatever the file holds; `channels` still receives
  // the file's own count, so it must not be used to size the copy.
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
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw AssetError("read failed");
  return loadImage(bytes);
}

}  // namespace zelmot::fit
