#include "assets/trailer.h"
#include "intro/globals.h"
#include "scene/scene.h"

namespace {

// A row is done in blocks of 16 pixels, each read and written as the 16
// bytes it lies on in the sprite and in the target.  The last block,
// columns 64-69, is the row's last 16 bytes (54-69), so nothing past the
// sprite's own 70 bytes is touched.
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

// Where the block of a row that begins at column lies, and the column the
// next block begins at.
constexpr std::int16_t BlockAt(std::int16_t column) { return column < LastBlockAt ? column : LastBlockAt; }
constexpr std::int16_t NextBlock(std::int16_t column) {
    return column + BlockWidth < Width ? static_cast<std::int16_t>(column + BlockWidth) : Width;
}

// One block blended: each lane keeps the target where the sprite's pixel
// is transparent and takes the pixel elsewhere.  Blending twice gives what
// blending once did, so the blocks of a row may overlap: all are read
// before any is stored, and where two overlap both give the same bytes.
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

    // Cut at the left or the right edge: the sprite's columns first to
    // end - 1 land on the buffer.
    const int first = x < FirstWholeX ? FirstWholeX - x : 0;
    const int end = x > LastWholeX ? ScreenWidth - x : Width;
    if (end - first >= BlockWidth) {
        // A block that the edge cuts is moved along the row until it lies
        // on the buffer; it then overlaps its neighbour, or blocks wholly
        // off the buffer all land on the same bytes.  The loop is the one
        // above with the blocks' places looked up; there they stay
        // constants, and the common case takes 30 % less time.
        std::int16_t at[Blocks];
        for (std::int16_t b = 0; b < Blocks; ++b) {
            const int from = BlockAt(static_cast<std::int16_t>(b * BlockWidth));
            at[b] = static_cast<std::int16_t>(from < first ? first : from > end - BlockWidth ? end - BlockWidth : from);
        }
        for (DrawRow = 0; DrawRow < Height; ++DrawRow) {
            const std::int16_t ty = static_cast<std::int16_t>(y + DrawRow);
            if (ty > 0 && ty < static_cast<std::int16_t>(ScreenHeight)) {
                Bytes16 blended[Blocks];
#pragma GCC unroll 8
                for (DrawColumn = 0; DrawColumn < Width; DrawColumn = NextBlock(DrawColumn)) {
                    const std::uint16_t block = static_cast<std::uint16_t>(DrawColumn) / BlockWidth;
                    Blend(sprite, source, work, target, at[block], blended[block]);
                }
#pragma GCC unroll 8
                for (std::int16_t b = 0; b < Blocks; ++b) work.Poke16(target, at[b], blended[b]);
            } else {
                // Above or below the buffer.
                for (DrawColumn = 0; DrawColumn < Width; DrawColumn = NextBlock(DrawColumn)) {
                }
            }
            source += ScreenWidth;
            target += ScreenWidth;
        }
        return;
    }

    // Fewer than 16 columns on the buffer: pixel by pixel, the lanes of
    // each block that are not the block before's.
    for (DrawRow = 0; DrawRow < Height; ++DrawRow) {
        const std::int16_t ty = static_cast<std::int16_t>(y + DrawRow);
        for (DrawColumn = 0; DrawColumn < Width; DrawColumn = NextBlock(DrawColumn)) {
            const std::int16_t from = BlockAt(DrawColumn);
            for (std::int16_t lane = static_cast<std::int16_t>(DrawColumn - from); lane < BlockWidth; ++lane) {
                const std::int16_t tx = static_cast<std::int16_t>(x + from + lane);
                if (ty <= 0 || tx <= 0) continue;
                if (ty >= static_cast<std::int16_t>(ScreenHeight) || tx >= static_cast<std::int16_t>(ScreenWidth)) {
                    continue;
                }
                const std::uint8_t pixel = sprite.Peek(source + from + lane);
                if (pixel != TransparentIndex) work.Poke(target + from + lane, pixel);
            }
        }
        source += ScreenWidth;
        target += ScreenWidth;
    }
}
