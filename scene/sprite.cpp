#include "assets/trailer.h"
#include "intro/globals.h"
#include "scene/scene.h"

namespace {

// A whole row of the sprite as blocks of 16 bytes from its first column;
// in the last block the lanes past the row's end count as transparent, so
// the bytes there are loaded and stored back as they were.
constexpr std::int16_t BlockWidth = 16;
constexpr std::int16_t Blocks = (SpriteWidth + BlockWidth - 1) / BlockWidth;
constexpr std::int16_t RowSpan = Blocks * BlockWidth;
constexpr std::uint8_t LastBlockWidth = SpriteWidth - (Blocks - 1) * BlockWidth;
static_assert(RowSpan <= ScreenWidth);

// One row, sixteen pixels at a time, each sprite byte tested: where it is
// FFh the old byte stays, elsewhere the pixel replaces it.
inline void BlendRow(FarBuffer work, int target, FarBuffer sprite, int source, const Bytes16& pastEnd) {
    Bytes16 pixels[Blocks];
#pragma GCC unroll 8
    for (std::int16_t b = 0; b < Blocks; ++b) sprite.Peek16(source, b * BlockWidth, pixels[b]);
    pixels[Blocks - 1] |= pastEnd;
#pragma GCC unroll 8
    for (std::int16_t b = 0; b < Blocks; ++b) {
        Bytes16 old;
        work.Peek16(target, b * BlockWidth, old);
        const Bytes16 transparent = (Bytes16)(pixels[b] == TransparentIndex);
        // A transparent lane holds FFh, and FFh ^ (FFh & ~old) is old.
        const Bytes16 blended = pixels[b] ^ (transparent & ~old);
        work.Poke16(target, b * BlockWidth, blended);
    }
}

}  // namespace

void DrawSprite(std::int16_t x, std::int16_t y) {
    // Local copies: stores through the byte buffers could otherwise alias
    // the globals.
    const FarBuffer sprite = SpriteBuffer;
    const FarBuffer work = WorkBuffer;
    constexpr std::int16_t width = static_cast<std::int16_t>(SpriteWidth);
    constexpr std::int16_t height = static_cast<std::int16_t>(SpriteHeight);

    // Row and column 0 of the target are clipped like everything above and
    // left of them; targets past the right or bottom edge are skipped so
    // that nothing outside the buffer is ever written.  Drawn: the sprite's
    // rows firstRow to endRow - 1 and columns firstColumn to endColumn - 1.
    constexpr std::int16_t lastX = static_cast<std::int16_t>(ScreenWidth - SpriteWidth);
    constexpr std::int16_t lastY = static_cast<std::int16_t>(ScreenHeight - SpriteHeight);
    const std::int16_t firstColumn =
        x >= 1 ? 0 : (x <= -width ? width : static_cast<std::int16_t>(1 - x));
    const std::int16_t endColumn =
        x <= lastX ? width
                   : (x >= static_cast<std::int16_t>(ScreenWidth)
                          ? 0
                          : static_cast<std::int16_t>(ScreenWidth - x));
    const std::int16_t firstRow =
        y >= 1 ? 0 : (y <= -height ? height : static_cast<std::int16_t>(1 - y));
    const std::int16_t endRow =
        y <= lastY ? height
                   : (y >= static_cast<std::int16_t>(ScreenHeight)
                          ? 0
                          : static_cast<std::int16_t>(ScreenHeight - y));
    if (firstColumn >= endColumn || firstRow >= endRow) return;

    // The counters run in registers and reach DrawRow and DrawColumn at the
    // end: read back after each row's stores (which might alias them) they
    // would chain the rows.
    int source = firstRow * ScreenWidth;
    int target = (y + firstRow) * ScreenWidth + x;
    if (firstColumn == 0 && x <= static_cast<std::int16_t>(ScreenWidth - RowSpan)) {
        // The row's blocks stay within the target row: whole rows in blocks.
        const Bytes16 lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        const Bytes16 pastEnd = (Bytes16)(lanes >= LastBlockWidth);
        for (std::int16_t row = firstRow; row < endRow; ++row) {
            BlendRow(work, target, sprite, source, pastEnd);
            source += ScreenWidth;
            target += ScreenWidth;
        }
    } else {
        // Cut at the left or right edge (or near it): pixel by pixel.
        for (std::int16_t row = firstRow; row < endRow; ++row) {
            for (int column = firstColumn; column < endColumn; ++column) {
                const std::uint8_t pixel = sprite.Peek(source + column);
                const int to = target + column;
                work.Poke(to, pixel == TransparentIndex ? work.Peek(to) : pixel);
            }
            source += ScreenWidth;
            target += ScreenWidth;
        }
    }
    DrawRow = endRow;
    DrawColumn = endColumn;
}
