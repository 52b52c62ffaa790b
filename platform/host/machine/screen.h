// What a monitor sees of the machine, read only: the video mode, display
// memory, the colour table and the cursor, and the refreshes so far, by
// which the text cursor blinks.  Displays, recorders and snapshots' pictures
// show the machine through it, and nothing else of it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host/machine/vga.h"

namespace vpc {

class Screen {
public:
    Screen(const Vga& vga, const std::uint64_t& refreshes) : vga_(&vga), refreshes_(&refreshes) {}

    std::uint8_t Mode() const { return vga_->Mode(); }
    bool InTextMode() const { return vga_->InTextMode(); }
    std::uint8_t Columns() const { return vga_->Columns(); }
    std::uint8_t Rows() const { return vga_->Rows(); }
    std::uint8_t CellHeight() const { return vga_->CellHeight(); }
    const std::uint8_t* Graphics() const { return vga_->Graphics(); }
    const std::uint8_t* Text() const { return vga_->Text(); }
    Rgb6 Entry(std::uint8_t index) const { return vga_->Entry(index); }
    const std::array<Rgb6, 256>& Dac() const { return vga_->Dac(); }
    std::uint8_t CursorColumn() const { return vga_->CursorColumn(); }  // 0-based
    std::uint8_t CursorRow() const { return vga_->CursorRow(); }

    std::uint64_t Refreshes() const { return *refreshes_; }
    // The text cursor's blink phase: it toggles every 8 refreshes.
    bool CursorVisible() const { return Refreshes() / 8 % 2 == 0; }

private:
    const Vga* vga_;
    const std::uint64_t* refreshes_;
};

}  // namespace vpc
