// Just enough of the PC, in memory, for the tools to run the intro's own
// code: its picture loader on an asset file the tools hold, and its frame
// loop drawing the screen the preview shows.  One run at a time.
#pragma once

#include <cstdint>
#include <span>

namespace zelmot::memory_pc {

// The intro's LoadPicture with `file` as its asset file: the picture
// stream expanded into `picture` (64000 bytes, whose pixels the stream
// does not reach stay as they were), and the palette into the colour
// table.  The file must hold at least the picture stream and the palette
// (27002 bytes), all that LoadPicture reads.
void loadPicture(std::span<const std::uint8_t> file, std::uint8_t* picture);

// The colour table: 256 entries of red, green and blue, as the intro left it.
const std::uint8_t* colourTable();

// The frame loop's keyboard presses Esc when frame `frame` (from 1) has
// been presented, keeping a copy of graphics memory in `screen`.
void keepFrame(int frame, std::uint8_t* screen);

}  // namespace zelmot::memory_pc
