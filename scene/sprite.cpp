#include "assets/trailer.h"
#include "intro/globals.h"
#include "scene/scene.h"

namespace {

// A row whose targets all lie on the buffer is blended 16 pixels at a
// time.  Its last block, columns 64-69, is read and written as the row's
// last 16 bytes (54-69), so nothing past the sprite's own 70 bytes is
// touched; lanes 54-63 come out of it as the block before left them.
constexpr std::int16_t Width = static_cast<std::int16_t>(SpriteWidth);
constexpr std::int16_t Height = static_cast<std::int16_t>(SpriteHeight);
constexpr std::int16_t BlockWidth = 16;
constexpr std::int16_t Blocks = (Width + BlockWidth - 1) / BlockWidth;
constexpr std::int16_t LastBlockAt = Width - BlockWidth;
static_assert(Width >= BlockWidth);

// The leftmost and rightmost positions at which a whole row lands on the
// buffer: column 0 is clipped like everything left of it.
constexpr std::int16_t FirstWholeX = 1;
constexpr std::int16_t LastWholeX = static_cast<std::int16_t>(ScreenWidth - SpriteWidth);

// Where the block of a row that begins at column starts in the sprite and
// in the target, and the column the next block begins at.
constexpr std::int16_t BlockAt(std::int16_t column) { return column < LastBlockAt ? column : LastBlockAt; }
constexpr std::int16_t NextBlock(std::int16_t column) {
    return column + BlockWidth < Width ? static_cast<std::int16_t>(column + BlockWidth) : Width;
}

// One block blended: each lane keeps the target where the sprite's pixel
// is transparent and takes the pixel elsewhere.  Blending twice gives what
// blending once did, so blocks may overlap and be read in any order.
__attribute__((always_inline)) inline void Blend(FarBuffer sprite, int source, FarBuffer work, int target,
                                                 std::int16_t at, Bytes16& blended) {
    Bytes16 pixels;
    Bytes16 old;
    sprite.Peek16(source, at, pixels);
    work.Peek16(target, at, old);
    Bytes16 transparent;
    LanesEqual(pixels, TransparentIndex, transparent);
    // A transparent lane holds FFh, and FFh ^ (FFh & ~old) is old.
    blended = pixels ^ (transparent & ~old);
}

}  // namespace

void DrawSprite(std::int16_t x, std::int16_t y) {
    // Local copies: stores through the byte buffers could otherwise alias
    // the globals.
    const FarBuffer sprite = SpriteBuffer;
    const FarBuffer work = WorkBuffer;

    int source = 0;                    // the row's first pixel in SpriteBuffer
    int target = y * ScreenWidth + x;  // where it lands in WorkBuffer
    if (x >= FirstWholeX && x <= LastWholeX) {
        // No column is cut: each row lies wholly on the buffer or wholly
        // above or below it.
        for (DrawRow = 0; DrawRow < Height; ++DrawRow) {
            const std::int16_t ty = static_cast<std::int16_t>(y + DrawRow);
            if (ty > 0 && ty < static_cast<std::int16_t>(ScreenHeight)) {
                // The row's blocks are all read before any is stored.
                Bytes16 blended[Blocks];
#pragma GCC unroll 8
                for (DrawColumn = 0; DrawColumn < Width; DrawColumn = NextBlock(DrawColumn)) {
                    Blend(sprite, source, work, target, BlockAt(DrawColumn),
                          blended[static_cast<std::uint16_t>(DrawColumn) / BlockWidth]);
                }
#pragma GCC unroll 8
                for (std::int16_t b = 0; b < Blocks; ++b) {
                    work.Poke16(target, BlockAt(static_cast<std::int16_t>(b * BlockWidth)), blended[b]);
                }
            } else {
                // Above or below the buffer: every block of the row skipped.
                for (DrawColumn = 0; DrawColumn < Width; DrawColumn = NextBlock(DrawColumn)) {
                }
            }
            source += ScreenWidth;
            target += ScreenWidth;
        }
        return;
    }

    // Cut at the left or the right edge: a block whose targets all lie on
    // the buffer is blended, the others go pixel by pixel.  Targets past the
    // right edge are skipped too, so nothing outside the buffer is touched.
    for (DrawRow = 0; DrawRow < Height; ++DrawRow) {
        const std::int16_t ty = static_cast<std::int16_t>(y + DrawRow);
        const bool onBuffer = ty > 0 && ty < static_cast<std::int16_t>(ScreenHeight);
        Bytes16 blended[Blocks];
        bool whole[Blocks] = {};
        for (DrawColumn = 0; DrawColumn < Width; DrawColumn = NextBlock(DrawColumn)) {
            if (!onBuffer) continue;
            const std::int16_t at = BlockAt(DrawColumn);
            const std::uint16_t block = static_cast<std::uint16_t>(DrawColumn) / BlockWidth;
            const int first = x + at;  // the target column of the block's first lane
            if (first >= 1 && first + BlockWidth <= static_cast<int>(ScreenWidth)) {
                Blend(sprite, source, work, target, at, blended[block]);
                whole[block] = true;
                continue;
            }
            // The lanes left of DrawColumn are the block before's.
            for (std::int16_t lane = static_cast<std::int16_t>(DrawColumn - at); lane < BlockWidth; ++lane) {
                const std::int16_t tx = static_cast<std::int16_t>(x + at + lane);
                if (tx <= 0 || tx >= static_cast<std::int16_t>(ScreenWidth)) continue;
                const std::uint8_t pixel = sprite.Peek(source + at + lane);
                if (pixel != TransparentIndex) work.Poke(target + at + lane, pixel);
            }
        }
        for (std::int16_t b = 0; b < Blocks; ++b) {
            if (whole[b]) work.Poke16(target, BlockAt(static_cast<std::int16_t>(b * BlockWidth)), blended[b]);
        }
        source += ScreenWidth;
        target += ScreenWidth;
    }
}
