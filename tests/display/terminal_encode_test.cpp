// The terminal encoder's bytes played on a small model of a terminal: after
// any run of pictures it must show the cells asked for, whether the terminal
// draws the characters outside ASCII one column wide or two.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/host/display/terminal_encode.h"

namespace {

using vpc::TerminalCell;

constexpr char32_t Upper = U'\u2580', Lower = U'\u2584';

// Enough of a terminal for what the encoder sends: cursor placement (H, G,
// C), 24-bit colours, UTF-8 text, no wrap at the right edge.
class ModelTerminal {
public:
    ModelTerminal(int columns, int rows, int wideWidth)
        : columns_(columns), rows_(rows), wideWidth_(wideWidth),
          cells_(static_cast<std::size_t>(columns) * rows, TerminalCell{}) {}

    void Play(const std::string& bytes) {
        for (const char byte : bytes) Feed(static_cast<unsigned char>(byte));
    }
    const TerminalCell& At(int column, int row) const {
        return cells_[static_cast<std::size_t>(row) * columns_ + column];
    }

private:
    void Feed(unsigned char b) {
        if (state_ == State::Escape) {
            EXPECT_EQ(b, '[') << "only control sequences are sent";
            state_ = State::Control;
            parameters_.clear();
        } else if (state_ == State::Control) {
            if ((b >= '0' && b <= '9') || b == ';') {
                parameters_ += static_cast<char>(b);
            } else {
                Control(static_cast<char>(b));
                state_ = State::Ground;
            }
        } else if (b == 0x1B) {
            state_ = State::Escape;
        } else if (pendingBytes_ > 0) {
            decoded_ = decoded_ << 6 | (b & 0x3F);
            if (--pendingBytes_ == 0) Put(decoded_);
        } else if (b >= 0xF0) {
            decoded_ = b & 0x07;
            pendingBytes_ = 3;
        } else if (b >= 0xE0) {
            decoded_ = b & 0x0F;
            pendingBytes_ = 2;
        } else if (b >= 0xC0) {
            decoded_ = b & 0x1F;
            pendingBytes_ = 1;
        } else {
            Put(b);
        }
    }

    std::vector<unsigned> Numbers() const {
        std::vector<unsigned> numbers{0};
        for (const char c : parameters_) {
            if (c == ';') {
                numbers.push_back(0);
            } else {
                numbers.back() = numbers.back() * 10 + static_cast<unsigned>(c - '0');
            }
        }
        return numbers;
    }

    void Control(char final) {
        const std::vector<unsigned> n = Numbers();
        auto at = [&](std::size_t i) { return i < n.size() && n[i] > 0 ? static_cast<int>(n[i]) : 1; };
        switch (final) {
            case 'H': row_ = at(0) - 1; column_ = at(1) - 1; break;
            case 'G': column_ = at(0) - 1; break;
            case 'C': column_ = std::min(column_ + at(0), columns_ - 1); break;
            case 'm':
                for (std::size_t i = 0; i < n.size(); ++i) {
                    if ((n[i] == 38 || n[i] == 48) && i + 4 < n.size() && n[i + 1] == 2) {
                        (n[i] == 38 ? fg_ : bg_) = n[i + 2] << 16 | n[i + 3] << 8 | n[i + 4];
                        i += 4;
                    } else {
                        ADD_FAILURE() << "unexpected colour " << parameters_;
                    }
                }
                break;
            default: ADD_FAILURE() << "unexpected control " << final; break;
        }
    }

    void Put(char32_t c) {
        ASSERT_LT(row_, rows_);
        ASSERT_LT(column_, columns_);
        cells_[static_cast<std::size_t>(row_) * columns_ + column_] = {c, fg_, bg_};
        column_ = std::min(column_ + (c < 0x80 ? 1 : wideWidth_), columns_ - 1);
    }

    enum class State { Ground, Escape, Control };
    int columns_, rows_, wideWidth_;
    std::vector<TerminalCell> cells_;
    State state_ = State::Ground;
    std::string parameters_;
    char32_t decoded_ = 0;
    int pendingBytes_ = 0;
    int column_ = 0, row_ = 0;
    std::uint32_t fg_ = 0, bg_ = 0;
};

// Whether the terminal shows `cell` where it was asked for `want`.
bool Shows(const TerminalCell& shown, const TerminalCell& want, bool halfBlocks) {
    const std::uint32_t fg = want.fg & 0xFFFFFF, bg = want.bg & 0xFFFFFF;
    if (!halfBlocks) return shown.character == want.character && shown.fg == fg && shown.bg == bg;
    if (want.character == U' ') return shown.character == U' ' && shown.bg == bg;
    return (shown.character == Upper && shown.fg == fg && shown.bg == bg) ||
           (shown.character == Lower && shown.fg == bg && shown.bg == fg);
}

TEST(TerminalEncoder, ThePicturesShownAreThePicturesAskedFor) {
    struct Case {
        const char* name;
        int columns, rows;
        bool halfBlocks;
        bool narrow;       // the encoder is told half blocks are one column wide
        int wideWidth;     // how wide the model draws characters outside ASCII
        double changed;    // the share of cells each picture changes
    };
    const Case cases[] = {
        {"half blocks, a terminal drawing them wide", 40, 12, true, false, 2, 0.3},
        {"half blocks, narrow as said", 40, 12, true, true, 1, 0.3},
        {"half blocks, every cell changing", 17, 5, true, true, 1, 1.0},
        {"text with box drawing, drawn wide", 30, 8, false, false, 2, 0.2},
        {"text, a few cells changing", 80, 25, false, false, 1, 0.02},
        {"a single column", 1, 9, true, false, 2, 0.5},
    };
    const std::uint32_t colours[] = {0xFF000000, 0xFF102030, 0xFFFFFFFF, 0xFF556677, 0x00000000};
    const char32_t characters[] = {U'A', U' ', U'\u2500', U'\u2588', U'z'};
    for (const Case& c : cases) {
        std::mt19937 random(7);
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        vpc::TerminalEncoder encoder;
        encoder.Reset(c.columns, c.rows);
        encoder.SetHalfBlocksNarrow(c.narrow);
        ModelTerminal terminal(c.columns, c.rows, c.wideWidth);
        std::vector<TerminalCell> picture(static_cast<std::size_t>(c.columns) * c.rows);
        for (int step = 0; step < 40; ++step) {
            for (TerminalCell& cell : picture) {
                if (step > 0 && std::uniform_real_distribution<>(0, 1)(random) >= c.changed) continue;
                cell.fg = colours[pick(std::size(colours))];
                cell.bg = colours[pick(std::size(colours))];
                if (c.halfBlocks) {
                    cell.character = (cell.fg & 0xFFFFFF) == (cell.bg & 0xFFFFFF) ? U' ' : Upper;
                    if (cell.character == U' ') cell.fg = cell.bg;
                } else {
                    cell.character = characters[pick(std::size(characters))];
                }
            }
            std::string bytes;
            encoder.Encode(picture.data(), c.halfBlocks, bytes);
            terminal.Play(bytes);
            int wrong = 0;
            for (int row = 0; row < c.rows; ++row) {
                for (int column = 0; column < c.columns; ++column) {
                    wrong += !Shows(terminal.At(column, row), picture[static_cast<std::size_t>(row) * c.columns + column],
                                    c.halfBlocks);
                }
            }
            ASSERT_EQ(wrong, 0) << c.name << ", picture " << step;
            std::string again;
            encoder.Encode(picture.data(), c.halfBlocks, again);
            ASSERT_EQ(again, "") << c.name << ": an unchanged picture sends nothing";
        }
    }
}

TEST(TerminalEncoder, AFewChangedCellsCostAMoveEachAndOneColour) {
    vpc::TerminalEncoder encoder;
    encoder.Reset(20, 5);
    std::vector<TerminalCell> picture(100, TerminalCell{U' ', 0xFF000000, 0xFF000000});
    std::string bytes;
    encoder.Encode(picture.data(), true, bytes);
    const TerminalCell blue{U' ', 0xFF010203, 0xFF010203};
    picture[2 * 20 + 4] = blue;
    picture[2 * 20 + 6] = blue;
    picture[2 * 20 + 19] = blue;
    picture[3 * 20 + 0] = blue;
    bytes.clear();
    encoder.Encode(picture.data(), true, bytes);
    // Row 3 from column 5, one colour; forward over the unchanged cells; the
    // next row from its start.
    EXPECT_EQ(bytes, "\x1b[3;5H\x1b[48;2;1;2;3m \x1b[C \x1b[12C \x1b[4H ");
}

}  // namespace
