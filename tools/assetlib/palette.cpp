/*
 * Scales ramp steps 0 to 15 into six bits: step 1 gives 4, step 15 gives 63.
 */
#include "assetlib/palette.h"

namespace zelmot {

Palette StandardPalette() {
    Palette p{};  // 32-254 stay black
    for (unsigned i = 0; i < 32; ++i) {
        const auto grey = static_cast<std::uint8_t>((i % 16) * 17 / 4);
        p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = grey;
    }
    p[255 * 3] = p[255 * 3 + 1] = p[255 * 3 + 2] = 63;
    return p;
}

}  // namespace zelmot
