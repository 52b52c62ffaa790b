#include "assets/trailer.h"
#include "intro/globals.h"
#include "scene/scene.h"

namespace {

// A row's pixels are tested 16 at a time; its opaque ones become bits, 32
// columns to a word.
constexpr std::int16_t BlockWidth = 16;
constexpr std::int16_t WordWidth = 32;
constexpr std::int16_t Words = (SpriteWidth + WordWidth - 1) / WordWidth;
static_assert(SpriteWidth >= BlockWidth && Words == 3);

// The bits of columns first to end - 1 in the word of columns base to
// base + 31.
std::uint32_t ColumnBits(int first, int end, int base) {
    const int from = first > base ? first - base : 0;
    const int to = end - base < WordWidth ? end - base : WordWidth;
    if (from >= to) return 0;
    const std::uint32_t below = to == WordWidth ? 0xFFFFFFFFu : (1u << to) - 1;
    return below & ~((1u << from) - 1);
}

// Copies the runs of opaque pixels that one word of a row's bits holds
// (base: its first column), each run in one go.  A run that reaches the
// word's end goes on in the next: before is the last column's bit, start
// where the run began (-1 when no run is open).  Inlined: called apart,
// the three words of a row cost more than their copies.
__attribute__((always_inline)) inline void CopyRuns(FarBuffer work, int target, FarBuffer sprite, int source,
                                                    std::uint32_t bits, std::int16_t base, std::uint32_t& before,
                                                    std::int16_t& start) {
    // A bit for each column that differs from the one left of it: the
    // edges of the runs, a start and an end in turn.
    std::uint32_t edges = bits ^ (bits << 1 | before);
    before = bits >> (WordWidth - 1);
    if (edges == 0) return;
    if (start >= 0) {
        const std::int16_t end = static_cast<std::int16_t>(base + __builtin_ctz(edges));
        edges &= edges - 1;
        work.CopyFrom(target + start, sprite, source + start, end - start);
        start = -1;
    }
    while (edges != 0) {
        const std::int16_t first = static_cast<std::int16_t>(base + __builtin_ctz(edges));
        edges &= edges - 1;
        if (edges == 0) {
            start = first;
            return;
        }
        const std::int16_t end = static_cast<std::int16_t>(base + __builtin_ctz(edges));
        edges &= edges - 1;
        work.CopyFrom(target + first, sprite, source + first, end - first);
    }
}

}  // namespace

void DrawSprite(std::int16_t x, std::int16_t y) {
    // Local copies: stores through the byte buffers could otherwise alias
    // the globals.
    const FarBuffer sprite = SpriteBuffer;
    const FarBuffer work = WorkBuffer;

    // The columns whose targets lie on the buffer: column 0 is clipped like
    // everything left of it, and targets past the right edge are skipped so
    // that nothing outside the buffer is ever written.  Rows likewise.
    const int firstColumn = 1 - x;
    const int endColumn = ScreenWidth - x;
    const std::uint32_t onScreen[Words] = {ColumnBits(firstColumn, endColumn, 0),
                                           ColumnBits(firstColumn, endColumn, WordWidth),
                                           ColumnBits(firstColumn, endColumn, 2 * WordWidth)};

    int source = 0;                    // the row's first pixel in SpriteBuffer
    int target = y * ScreenWidth + x;  // where it lands in WorkBuffer
    for (DrawRow = 0; DrawRow < static_cast<std::int16_t>(SpriteHeight); ++DrawRow) {
        // Every pixel of the row tested: a bit for each opaque one.  The
        // last block is short: it is read from the row's last 16 bytes, and
        // its first lanes, the block before's, are dropped.
        std::uint32_t opaque[Words] = {0, 0, 0};
#pragma GCC unroll 8
        for (DrawColumn = 0; DrawColumn < static_cast<std::int16_t>(SpriteWidth); DrawColumn += BlockWidth) {
            const std::int16_t from = DrawColumn + BlockWidth <= SpriteWidth
                                          ? DrawColumn
                                          : static_cast<std::int16_t>(SpriteWidth - BlockWidth);
            Bytes16 pixels;
            sprite.Peek16(source, from, pixels);
            const std::uint32_t lanes =
                static_cast<std::uint16_t>(~LanesEqual(pixels, TransparentIndex)) >> (DrawColumn - from);
            opaque[DrawColumn / WordWidth] |= lanes << (DrawColumn % WordWidth);
        }

        const std::int16_t ty = static_cast<std::int16_t>(y + DrawRow);
        if (ty > 0 && ty < static_cast<std::int16_t>(ScreenHeight)) {
            std::uint32_t before = 0;
            std::int16_t start = -1;
            CopyRuns(work, target, sprite, source, opaque[0] & onScreen[0], 0, before, start);
            CopyRuns(work, target, sprite, source, opaque[1] & onScreen[1], WordWidth, before, start);
            CopyRuns(work, target, sprite, source, opaque[2] & onScreen[2], 2 * WordWidth, before, start);
        }
        source += ScreenWidth;
        target += ScreenWidth;
    }
}
