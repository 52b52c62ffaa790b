// A picture from a file: the bounded read, then the decoders on its bytes.
#include "file_io.h"
#include "fit/fit.h"

namespace zelmot::fit {

RgbaImage loadImage(const std::string& path, const PictureLimits& limits) {
  const std::vector<std::uint8_t> bytes = readInputFile(path, limits.maxBytes);
  return loadImage(std::span<const std::uint8_t>(bytes), limits);
}

}  // namespace zelmot::fit
