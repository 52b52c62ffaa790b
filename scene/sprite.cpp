#include "assets/trailer.h"
#include "intro/globals.h"
#include "scene/scene.h"

void DrawSprite(std::int16_t x, std::int16_t y) {
    // Local copies: stores through the byte buffers could otherwise alias
    // the globals and keep the inner loop from being vectorised.
    const FarBuffer sprite = SpriteBuffer;
    const FarBuffer work = WorkBuffer;

    // Row and column 0 of the target are clipped like everything above and
    // left of it; targets past the right or bottom edge are skipped so that
    // nothing outside the buffer is ever written.
    constexpr std::int16_t width = static_cast<std::int16_t>(SpriteWidth);
    constexpr std::int16_t lastX = static_cast<std::int16_t>(ScreenWidth - SpriteWidth);
    const std::int16_t firstColumn =
        x >= 1 ? 0 : (x <= -width ? width : static_cast<std::int16_t>(1 - x));
    const std::int16_t endColumn =
        x <= lastX ? width
                   : (x >= static_cast<std::int16_t>(ScreenWidth)
                          ? 0
                          : static_cast<std::int16_t>(ScreenWidth - x));

    for (DrawRow = 0; DrawRow < static_cast<std::int16_t>(SpriteHeight); ++DrawRow) {
        const std::int16_t targetRow = static_cast<std::int16_t>(y + DrawRow);
        if (targetRow <= 0 || targetRow >= static_cast<std::int16_t>(ScreenHeight)) {
            continue;
        }
        // Within the clipped columns every offset lies inside the buffers.
        const int source = DrawRow * ScreenWidth;
        const int target = targetRow * ScreenWidth + x;
        int column = firstColumn;
        for (; column < endColumn; ++column) {
            const std::uint8_t pixel = sprite.Peek(source + column);
            const int to = target + column;
            work.Poke(to, pixel == TransparentIndex ? work.Peek(to) : pixel);
        }
        DrawColumn = static_cast<std::int16_t>(column);
    }
}
