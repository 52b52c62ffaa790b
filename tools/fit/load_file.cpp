// A picture from a file: the bounded read, then the decoders on its bytes.
#include "assetlib/file_io.h"
#include "fit/fit.h"

namespace zelmot::fit {

// Every message names the file.
RgbaImage LoadImage(const std::string& path, const PictureLimits& limits) {
    const std::vector<std::uint8_t> bytes = ReadInputFile(path, limits.maxBytes);
    try {
        return LoadImage(std::span<const std::uint8_t>(bytes), limits);
    } catch (const AssetError& e) {
        throw AssetError(path + ": " + e.what());
    }
}

}  // namespace zelmot::fit
