/*
 * Compares what the screen shows with a saved copy and, on a difference, replaces the whole copy
 * before returning true.
 */
#include "platform/host/display/screen_watch.h"

#include <cstring>

namespace vpc {

bool ScreenWatch::Changed(const Screen& screen) {
    const bool text = screen.InTextMode();
    const bool cursor = text && screen.CursorVisible();
    const std::uint8_t* memory = text ? screen.Text() : screen.Graphics();
    // A text cell is two bytes, so 80 x 25 compares 4000. Columns times rows times two must stay
    // within the 64000 bytes of memory_.
    const std::size_t size = text ? std::size_t{screen.Columns()} * screen.Rows() * 2 : 64000;
    const bool same = valid_ && mode_ == screen.Mode() && rows_ == screen.Rows() && cursor_ == cursor &&
                      (!text || (column_ == screen.CursorColumn() && row_ == screen.CursorRow())) &&
                      dac_ == screen.Dac() && std::memcmp(memory_, memory, size) == 0;
    if (same) return false;
    valid_ = true;
    mode_ = screen.Mode();
    rows_ = screen.Rows();
    column_ = screen.CursorColumn();
    row_ = screen.CursorRow();
    cursor_ = cursor;
    dac_ = screen.Dac();
    std::memcpy(memory_, memory, size);
    return true;
}

}  // namespace vpc
