#include "platform/host/machine/vga.h"

#include <algorithm>
#include <cstring>

#include "platform/host/machine/font_rom.h"

namespace vpc {

alignas(64) std::uint8_t GraphicsArea[GraphicsMemorySize];
alignas(64) std::uint8_t TextArea[TextMemorySize];

namespace {

// Fills entries 0 to 63 and leaves 64 to 255 black. Entry 20 (binary 010100) has bits 2 and 4 set,
// which gives red 42, green 21, blue 0: brown.
std::array<Rgb6, 256> MakeTextColors() {
    // EGA 6-bit colours rgbRGB: primary bits worth 42, secondary bits 21.
    std::array<Rgb6, 256> colors{};
    for (int i = 0; i < 64; ++i) {
        auto level = [i](int primary, int secondary) {
            return static_cast<std::uint8_t>(((i >> primary) & 1) * 42 + ((i >> secondary) & 1) * 21);
        };
        colors[i] = {level(2, 5), level(1, 4), level(0, 3)};
    }
    return colors;
}

std::array<Rgb6, 256> MakeGraphicsColors() {
    std::array<Rgb6, 256> colors{};
    // The 16 CGA colours (brown has its green halved).
    // clang-format off
    static constexpr Rgb6 cga[16] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    // clang-format on
    std::copy(std::begin(cga), std::end(cga), colors.begin());
    // clang-format off
    static constexpr std::uint8_t greys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                               28, 32, 36, 40, 45, 50, 56, 63};
    // clang-format on
    for (int i = 0; i < 16; ++i) {
        colors[16 + i] = {greys[i], greys[i], greys[i]};
    }
    // Nine rings of 24 hues: three intensities, three saturations each.
    // clang-format off
    static constexpr std::uint8_t rings[9][5] = {
        {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    // clang-format on
    // Hue walk around the ring as indices into a ring's five levels.
    // clang-format off
    static constexpr std::uint8_t walk[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    // clang-format on
    int index = 32;
    for (const auto& ring : rings) {
        for (const auto& step : walk) {
            colors[index++] = {ring[step[0]], ring[step[1]], ring[step[2]]};
        }
    }
    return colors;  // 248..255 stay black
}

}  // namespace

const std::array<Rgb6, 256>& StandardTextColors() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const auto colors = MakeTextColors();
    return colors;
}

const std::array<Rgb6, 256>& StandardGraphicsColors() {
    static const auto colors = MakeGraphicsColors();
    return colors;
}

bool IsTextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

bool IsKnownMode(std::uint8_t mode) { return mode <= 7 || (mode >= 0x0D && mode <= 0x13); }

Vga::Vga() {
    // SetMode clears only TextArea for a text mode, so the graphics memory has to be cleared here.
    std::memset(GraphicsArea, 0, sizeof GraphicsArea);
    SetMode(ModeText80);
}

void Vga::SetMode(std::uint8_t mode, bool font8x8) {
    mode_ = mode;
    cursorColumn_ = 0;
    cursorRow_ = 0;
    // A colour left half written or half read is dropped: the next data access starts at red
    // again. The two indices keep their values.
    writeComponent_ = 0;
    readComponent_ = 0;
    if (IsTextMode(mode)) {
        columns_ = mode <= 1 ? 40 : 80;
        cellHeight_ = font8x8 ? 8 : 16;
        // Both fonts fill the same 400 lines: 25 rows of 16 or 50 rows of 8.
        rows_ = font8x8 ? 50 : 25;
        // The BIOS clears text screens to blanks in light grey.
        for (std::uint32_t i = 0; i < TextMemorySize; i += 2) {
            TextArea[i] = ' ';
            TextArea[i + 1] = 0x07;
        }
        dac_ = StandardTextColors();
    } else {
        columns_ = (mode == 4 || mode == 5 || mode == 0x0D || mode == 0x13) ? 40 : 80;
        cellHeight_ = 8;
        rows_ = mode == 0x11 || mode == 0x12 ? 30 : 25;
        std::memset(GraphicsArea, 0, sizeof GraphicsArea);
        dac_ = StandardGraphicsColors();
    }
}

void Vga::SetWriteIndex(std::uint8_t index) {
    writeIndex_ = index;
    writeComponent_ = 0;
}

void Vga::SetReadIndex(std::uint8_t index) {
    readIndex_ = index;
    readComponent_ = 0;
}

bool Vga::WriteData(std::uint8_t value) {
    // Components wait in pending_ until the third arrives, so dac_ never holds a half-changed
    // colour. Only the low six bits count: 0x7F is stored as 63.
    pending_[writeComponent_++] = value & 0x3F;
    if (writeComponent_ < 3) {
        return false;
    }
    writeComponent_ = 0;
    dac_[writeIndex_] = {pending_[0], pending_[1], pending_[2]};
    // The index steps on by itself, so a run of entries needs only one SetWriteIndex. Being 8 bits
    // wide, it wraps from 255 to 0.
    lastWritten_ = writeIndex_++;
    return true;
}

std::uint8_t Vga::ReadData() {
    const Rgb6& entry = dac_[readIndex_];
    const std::uint8_t value = readComponent_ == 0 ? entry.red : readComponent_ == 1 ? entry.green : entry.blue;
    if (++readComponent_ == 3) {
        readComponent_ = 0;
        ++readIndex_;
    }
    return value;
}

void Vga::PutCell(std::uint8_t column, std::uint8_t row, std::uint8_t character, std::uint8_t attribute) {
    const std::uint32_t offset = (static_cast<std::uint32_t>(row) * columns_ + column) * 2;
    if (offset + 1 < TextMemorySize) {
        TextArea[offset] = character;
        TextArea[offset + 1] = attribute;
    }
}

void Vga::ScrollGraphicsUp() {
    constexpr std::uint32_t line = 320 * 8;
    // One character row is 2560 bytes, so 61440 bytes move up. The ranges overlap, which memmove
    // allows and memcpy does not.
    std::memmove(GraphicsArea, GraphicsArea + line, 64000 - line);
    std::memset(GraphicsArea + 64000 - line, 0, line);
}

void Vga::GraphicsTeletype(std::uint8_t character, std::uint8_t color) {
    switch (character) {
        case 7: return;
        case 8:
            if (cursorColumn_ > 0) --cursorColumn_;
            return;
        case 13: cursorColumn_ = 0; return;
        case 10:
            if (cursorRow_ + 1 < rows_) {
                ++cursorRow_;
            } else {
                ScrollGraphicsUp();
            }
            return;
        default: break;
    }
    if (mode_ == ModeGraphics256) {
        if (const Font* font = TextFont(8)) {
            const std::uint8_t* glyph = font->glyphs + character * 8;
            for (int y = 0; y < 8; ++y) {
                std::uint8_t* line = GraphicsArea + (cursorRow_ * 8 + y) * 320 + cursorColumn_ * 8;
                for (int x = 0; x < 8; ++x) {
                    line[x] = (glyph[y] & (0x80 >> x)) ? color : 0;
                }
            }
        }
    }
    if (++cursorColumn_ >= columns_) {
        cursorColumn_ = 0;
        GraphicsTeletype(10, color);
    }
}

}  // namespace vpc
