// The run-time library's console on the virtual PC: the one every layer
// uses, on the VGA's text memory, BIOS cursor and mode set.
#pragma once

#include <cstdint>

#include "platform/host/machine/vga.h"
#include "platform/shared/console.h"

namespace vpc {

class VgaScreen {
public:
    VgaScreen(Vga& vga) : vga_(&vga) {}  // not explicit: the machine makes its console from its VGA

    bool InTextMode() const { return vga_->InTextMode(); }
    void SetMode(std::uint8_t mode, bool font8x8) const { vga_->SetMode(mode, font8x8); }
    std::uint8_t Columns() const { return vga_->Columns(); }
    std::uint8_t Rows() const { return vga_->Rows(); }
    std::uint8_t CursorColumn() const { return vga_->CursorColumn(); }
    std::uint8_t CursorRow() const { return vga_->CursorRow(); }
    void SetCursor(std::uint8_t column, std::uint8_t row) const { vga_->SetCursor(column, row); }
    std::uint8_t AttributeAt(std::uint8_t column, std::uint8_t row) const {
        return vga_->Text()[Cell(column, row) + 1];
    }
    void PutCell(std::uint8_t column, std::uint8_t row, std::uint8_t character, std::uint8_t attribute) const {
        vga_->PutCell(column, row, character, attribute);
    }
    void CopyCells(std::uint8_t column, std::uint8_t toRow, std::uint8_t fromRow, std::uint8_t count) const {
        std::uint8_t* text = vga_->Text();
        for (std::uint32_t i = 0; i < 2u * count; ++i) text[Cell(column, toRow) + i] = text[Cell(column, fromRow) + i];
    }
    void Teletype(std::uint8_t character, std::uint8_t attribute) const {
        vga_->GraphicsTeletype(character, attribute);
    }

private:
    std::uint32_t Cell(std::uint8_t column, std::uint8_t row) const {
        return (static_cast<std::uint32_t>(row) * vga_->Columns() + column) * 2;
    }

    Vga* vga_;
};

using Console = pc::Console<VgaScreen>;

}  // namespace vpc
