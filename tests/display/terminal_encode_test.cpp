// The terminal encoder's bytes played on a small model of a terminal: after
// any run of pictures it must show the cells asked for, whether the terminal
// draws the characters outside ASCII one column wide or two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "display_test_util.h"
#include "platform/host/display/terminal_encode.h"

namespace {

using vpc::TerminalCell;

// An upper half block shows its foreground above and its background below, a lower one the
// reverse, so either character can draw a cell once the colours are swapped.
constexpr char32_t Upper = U'\u2580', Lower = U'\u2584';

// Enough of a terminal for what the encoder sends: cursor placement (H, G,
// C), 24-bit colours, UTF-8 text, no wrap at the right edge.
class ModelTerminal {
public:
    // wideWidth is how many columns the cursor moves after a character outside ASCII, 1 or 2 in
    // the tests.
    ModelTerminal(int columns, int rows, int wideWidth)
        : columns_(columns),
          rows_(rows),
          wideWidth_(wideWidth),
          cells_(static_cast<std::size_t>(columns) * rows, TerminalCell{}) {}

    // Cursor, colours and a half-read sequence outlast the call, because each picture's bytes
    // build on the state the last ones left.
    void Play(const std::string& bytes) {
        for (const char byte : bytes) Feed(static_cast<unsigned char>(byte));
    }
    const TerminalCell& At(int column, int row) const {
        return cells_[static_cast<std::size_t>(row) * columns_ + column];
    }

private:
    // Takes one byte at a time. ESC, then '[', then digits and semicolons lead up to a final byte
    // that Control carries out; other bytes are UTF-8, whose lead byte sets how many more to wait
    // for. U+2580 comes as E2 96 80: decoded_ goes 0x2, 0x96, 0x2580, and the last step calls Put.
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

    // Splits at semicolons, an empty place counting as 0: "48;5;64" gives 48, 5 and 64, and no
    // parameters at all give a single 0.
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
        // A missing or zero parameter means 1, so a bare C moves one column and "4H" goes to row
        // 4, column 1, which the model holds as row 3, column 0.
        auto at = [&](std::size_t i) { return i < n.size() && n[i] > 0 ? static_cast<int>(n[i]) : 1; };
        switch (final) {
            case 'H':
                row_ = at(0) - 1;
                column_ = at(1) - 1;
                break;
            case 'G': column_ = at(0) - 1; break;
            case 'C': column_ = std::min(column_ + at(0), columns_ - 1); break;
            case 'm':
                // One sequence may set several colours, so the long forms skip the numbers they
                // used: 48;2;1;2;3 sets bg_ to 0x010203 and i moves on by 4 plus the loop's 1.
                for (std::size_t i = 0; i < n.size(); ++i) {
                    if ((n[i] == 38 || n[i] == 48) && i + 4 < n.size() && n[i + 1] == 2) {
                        (n[i] == 38 ? fg_ : bg_) = n[i + 2] << 16 | n[i + 3] << 8 | n[i + 4];
                        i += 4;
                    } else if ((n[i] == 38 || n[i] == 48) && i + 2 < n.size() && n[i + 1] == 5 && n[i + 2] < 256) {
                        (n[i] == 38 ? fg_ : bg_) = vpc::Rgb256(static_cast<std::uint8_t>(n[i + 2]));
                        i += 2;
                    } else if ((n[i] >= 30 && n[i] <= 37) || (n[i] >= 90 && n[i] <= 97)) {
                        // 30 to 37 are colours 0 to 7 and 90 to 97 are 8 to 15: 33 is 3, and 96 is
                        // 96 - 90 + 8 = 14.
                        fg_ = vpc::Rgb16(static_cast<std::uint8_t>(n[i] >= 90 ? n[i] - 90 + 8 : n[i] - 30));
                    } else if ((n[i] >= 40 && n[i] <= 47) || (n[i] >= 100 && n[i] <= 107)) {
                        bg_ = vpc::Rgb16(static_cast<std::uint8_t>(n[i] >= 100 ? n[i] - 100 + 8 : n[i] - 40));
                    } else {
                        // A reset ends up here too, as 0 or an empty list: the encoder is held to
                        // setting colours outright.
                        ADD_FAILURE() << "unexpected colour " << parameters_;
                    }
                }
                break;
            default: ADD_FAILURE() << "unexpected control " << final; break;
        }
    }

    void Put(char32_t c) {
        // A failed ASSERT returns from Put before the write, so a cursor off the screen fails the
        // test without touching cells_.
        ASSERT_LT(row_, rows_);
        ASSERT_LT(column_, columns_);
        cells_[static_cast<std::size_t>(row_) * columns_ + column_] = {c, fg_, bg_};
        // The character fills one cell even when the cursor moves two, so an encoder that wrongly
        // counted on a one-column step would write its next character in the wrong place. At the
        // right edge the cursor stays on the last column instead of wrapping.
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

// A colour as a terminal with these colours shows it.
std::uint32_t AsShown(std::uint32_t rgb, vpc::TerminalColours colours) {
    rgb &= 0xFFFFFF;
    switch (colours) {
        case vpc::TerminalColours::Sixteen: return vpc::Rgb16(vpc::Nearest16(rgb));
        case vpc::TerminalColours::Palette256: return vpc::Rgb256(vpc::Nearest256(rgb));
        case vpc::TerminalColours::Direct: break;
    }
    return rgb;
}

// Whether the terminal shows `cell` where it was asked for `want`.
bool Shows(const TerminalCell& shown, const TerminalCell& want, bool halfBlocks, vpc::TerminalColours colours) {
    const std::uint32_t fg = AsShown(want.fg, colours), bg = AsShown(want.bg, colours);
    if (!halfBlocks) return shown.character == want.character && shown.fg == fg && shown.bg == bg;
    const bool upper = shown.character == Upper && shown.fg == fg && shown.bg == bg;
    const bool lower = shown.character == Lower && shown.fg == bg && shown.bg == fg;
    // A cell of one colour may be a space or either half block. Two asked colours can also become
    // one in the palette, as 0x5F8700 and 0x5E8801 do with 256 colours, both shown as 0x5F8700.
    if (want.character == U' ' || fg == bg) return (shown.character == U' ' && shown.bg == bg) || upper || lower;
    return upper || lower;
}

const char* Named(vpc::TerminalColours colours) {
    return colours == vpc::TerminalColours::Direct       ? "24-bit"
           : colours == vpc::TerminalColours::Palette256 ? "256"
                                                         : "16";
}

// Plays 40 pictures per case and palette into one encoder and one terminal. Neither is reset
// between pictures, so an error in the encoder's idea of the screen or the cursor can show in this
// picture or a later one.
TEST(TerminalEncoder, ThePicturesShownAreThePicturesAskedFor) {
    struct Case {
        const char* name;
        int columns, rows;
        bool halfBlocks;
        bool narrow;     // the encoder is told half blocks are one column wide
        int wideWidth;   // how wide the model draws characters outside ASCII
        double changed;  // the share of cells each picture changes
    };
    const Case cases[] = {
        {"half blocks, a terminal drawing them wide", 40, 12, true, false, 2, 0.3},
        {"half blocks, narrow as said", 40, 12, true, true, 1, 0.3},
        {"half blocks, every cell changing", 17, 5, true, true, 1, 1.0},
        {"text with box drawing, drawn wide", 30, 8, false, false, 2, 0.2},
        {"text, a few cells changing", 80, 25, false, false, 1, 0.02},
        {"a single column", 1, 9, true, false, 2, 0.5},
    };
    // With colours that fewer colours show alike (the last three).
    const std::uint32_t colours[] = {0xFF000000, 0xFF102030, 0xFFFFFFFF, 0xFF556677,
                                     0x00000000, 0xFF5F8700, 0xFF5E8801, 0xFF0A0A0A};
    const char32_t characters[] = {U'A', U' ', U'\u2500', U'\u2588', U'z'};
    for (const vpc::TerminalColours palette :
         {vpc::TerminalColours::Direct, vpc::TerminalColours::Palette256, vpc::TerminalColours::Sixteen}) {
        for (const Case& c : cases) {
            std::mt19937 random(7);
            auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
            vpc::TerminalEncoder encoder;
            encoder.Reset(c.columns, c.rows);
            encoder.SetColours(palette);
            encoder.SetHalfBlocksNarrow(c.narrow);
            ModelTerminal terminal(c.columns, c.rows, c.wideWidth);
            std::vector<TerminalCell> picture(static_cast<std::size_t>(c.columns) * c.rows);
            for (int step = 0; step < 40; ++step) {
                for (TerminalCell& cell : picture) {
                    // Picture 0 sets every cell; after that a cell changes with probability
                    // c.changed, which at 0.02 is about 40 of the 80 * 25 = 2000 cells.
                    if (step > 0 && std::uniform_real_distribution<>(0, 1)(random) >= c.changed) continue;
                    cell.fg = colours[pick(std::size(colours))];
                    cell.bg = colours[pick(std::size(colours))];
                    if (c.halfBlocks) {
                        // Top bytes differ in the list, so black as 0xFF000000 and as 0x00000000
                        // counts as one colour. A cell of one colour is asked for as a space with
                        // both colours the same, any other as an upper half block; the lower one
                        // is left to the encoder's choice.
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
                        wrong += !Shows(terminal.At(column, row),
                                        picture[static_cast<std::size_t>(row) * c.columns + column], c.halfBlocks,
                                        palette);
                    }
                }
                ASSERT_EQ(wrong, 0) << Named(palette) << ", " << c.name << ", picture " << step;
                std::string again;
                // The encoder has to remember what it sent: the same picture again needs no bytes.
                encoder.Encode(picture.data(), c.halfBlocks, again);
                ASSERT_EQ(again, "") << Named(palette) << ", " << c.name << ": an unchanged picture sends nothing";
            }
        }
    }
}

TEST(TerminalEncoder, AFewChangedCellsCostAMoveEachAndOneColour) {
    vpc::TerminalEncoder encoder;
    encoder.Reset(20, 5);
    std::vector<TerminalCell> picture(100, TerminalCell{U' ', 0xFF000000, 0xFF000000});
    std::string bytes;
    // The first picture puts the encoder in a known state and its bytes are dropped, so that the
    // next call sends only the difference.
    encoder.Encode(picture.data(), true, bytes);
    const TerminalCell blue{U' ', 0xFF010203, 0xFF010203};
    // Row and column indexes 2 and 4 are sent as 3;5. A written cell moves the cursor on by one,
    // so from 5 to 6 takes one step and from 7 to 19 takes 12.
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

// What each palette sends for colours it has and colours between.
TEST(TerminalEncoder, FewerColoursSendTheNearestTheTerminalHas) {
    struct Case {
        vpc::TerminalColours colours;
        std::uint32_t rgb;
        const char* sent;  // as a foreground
    };
    // Cube colours are 16 + 36r + 6g + b with levels 0, 95, 135, 175, 215 and 255: 0x5F8700 has
    // level numbers 1, 2 and 0, giving 16 + 36 + 12 = 64. The grey ramp is 8 + 10n from 232 on, so
    // 128 is 232 + 12 = 244.
    const Case cases[] = {
        {vpc::TerminalColours::Direct, 0x123456, "38;2;18;52;86"},
        {vpc::TerminalColours::Palette256, 0x5F8700, "38;5;64"},   // in the cube
        {vpc::TerminalColours::Palette256, 0x608801, "38;5;64"},   // next to it
        {vpc::TerminalColours::Palette256, 0x000000, "38;5;16"},   // the cube's black, not the terminal's own
        {vpc::TerminalColours::Palette256, 0x808080, "38;5;244"},  // the ramp's grey 128, nearer than the cube's 135
        {vpc::TerminalColours::Palette256, 0x878787, "38;5;102"},  // the cube's grey 135
        {vpc::TerminalColours::Palette256, 0xFFFFFF, "38;5;231"},
        {vpc::TerminalColours::Sixteen, 0xAA5500, "33"},  // the VGA's brown is ANSI yellow
        {vpc::TerminalColours::Sixteen, 0x55FFFF, "96"},  // light cyan, bright
        {vpc::TerminalColours::Sixteen, 0x0000A0, "34"},
        {vpc::TerminalColours::Sixteen, 0x606060, "90"},  // dark grey
        {vpc::TerminalColours::Sixteen, 0xB0B0B0, "37"},
    };
    for (const Case& c : cases) {
        vpc::TerminalEncoder encoder;
        encoder.SetColours(c.colours);
        std::string sent;
        encoder.AppendSent(sent, 0xFF000000u | c.rgb, false);
        EXPECT_EQ(sent, c.sent) << Named(c.colours) << std::hex << " " << c.rgb;
    }
    vpc::TerminalEncoder encoder;
    encoder.SetColours(vpc::TerminalColours::Sixteen);
    std::string sent;
    encoder.AppendSent(sent, 0xFFFF5555u, true);
    EXPECT_EQ(sent, "101") << "a bright background";
}

// The nearest of the 240 colours (the first 16 are each terminal's own) by
// the error between colours, over a grid of the whole RGB cube.
TEST(TerminalEncoder, The256ColourChoiceHasTheLeastError) {
    // The sum of squared channel differences is at most 3 * 255 * 255 = 195075, so the starting
    // best of 1 << 30 is above any real error.
    const auto error = [](std::uint32_t a, std::uint32_t b) {
        int sum = 0;
        for (int shift : {16, 8, 0}) {
            const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            sum += d * d;
        }
        return sum;
    };
    int worse = 0;
    for (unsigned r = 0; r < 256; r += 5) {
        for (unsigned g = 0; g < 256; g += 3) {
            for (unsigned b = 0; b < 256; b += 7) {
                const std::uint32_t rgb = r << 16 | g << 8 | b;
                const std::uint8_t chosen = vpc::Nearest256(rgb);
                int best = 1 << 30;
                for (unsigned i = 16; i < 256; ++i)
                    best = std::min(best, error(rgb, vpc::Rgb256(static_cast<std::uint8_t>(i))));
                // Errors are compared, not indexes, because two colours can be equally near: red
                // 115 lies 20 from both 95 and 135. An index under 16 is wrong however near it is.
                worse += chosen < 16 || error(rgb, vpc::Rgb256(chosen)) != best;
            }
        }
    }
    EXPECT_EQ(worse, 0);
}

TEST(TerminalColours, ChosenFromWhatTheTerminalSays) {
    struct Case {
        const char* term;
        const char* colorterm;
        bool terminfoDirect;
        vpc::TerminalColours expected;
    };
    using C = vpc::TerminalColours;
    // Rows that differ in one value show what outranks what: linux alone gets 16 colours, linux
    // with a COLORTERM of truecolor gets direct colour, and a COLORTERM of yes lifts nothing above
    // 256. A missing TERM still gets 256 colours.
    const Case cases[] = {
        {"xterm-256color", "truecolor", false, C::Direct},
        {"xterm-256color", "24bit", false, C::Direct},
        {"xterm-256color", nullptr, true, C::Direct},  // terminfo's RGB or Tc
        {"xterm-direct", nullptr, false, C::Direct},
        {"xterm-256color", nullptr, false, C::Palette256},
        {"xterm", nullptr, false, C::Palette256},
        {"screen", "", false, C::Palette256},
        {"tmux-256color", "yes", false, C::Palette256},  // COLORTERM says nothing of the depth
        {"linux", nullptr, false, C::Sixteen},
        {"linux", "truecolor", false, C::Direct},  // said is said
        {"vt100", nullptr, false, C::Sixteen},
        {"vt220", nullptr, false, C::Sixteen},
        {"ansi", nullptr, false, C::Sixteen},
        {"cons25", nullptr, false, C::Sixteen},
        {"rxvt-88color", nullptr, false, C::Sixteen},
        {"xterm-16color", nullptr, false, C::Sixteen},
        {nullptr, nullptr, false, C::Palette256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vpc::ColoursOfTerminal(c.term, c.colorterm, c.terminfoDirect), c.expected)
            << (c.term ? c.term : "(no TERM)") << " " << (c.colorterm ? c.colorterm : "(no COLORTERM)");
    }
}

// Entries of a terminfo folder of the test's own, compiled by tic.
TEST(TerminalColours, TerminfoTellsDirectColour) {
    const std::string folder = display_test::TempFolder();
    const std::string source = folder + "/entries.src";
    {
        // The inner block closes the file, so its text is written out before tic reads it.
        std::ofstream out(source);
        // The marks are a boolean RGB, a boolean Tc and a numeric RGB; use= takes the rest from
        // xterm-256color, so the plain entry is that terminal under a new name.
        out << "zelmot-rgb|with RGB,\n\tRGB, use=xterm-256color,\n"
               "zelmot-tc|with Tc,\n\tTc, use=xterm-256color,\n"
               "zelmot-plain|without,\n\tuse=xterm-256color,\n"
               "zelmot-rgb-number|with RGB as a number,\n\tRGB#8, Smol=\\E[53m, use=xterm-256color,\n";
    }
    // -x has tic keep capabilities it does not know, such as Tc, and -o writes into the test's
    // folder.
    const std::string command = "tic -x -o '" + folder + "' '" + source + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no tic, or no xterm-256color entry to build on";
    const char* saved = std::getenv("TERMINFO");
    // Copied, as setenv may invalidate the pointer getenv gave.
    const std::string savedValue = saved != nullptr ? saved : "";
    setenv("TERMINFO", folder.c_str(), 1);
    // The lookups that need the folder are done and stored while TERMINFO points there; the
    // variable is put back before the first check.
    const bool rgb = vpc::TerminfoSaysDirect("zelmot-rgb"), tc = vpc::TerminfoSaysDirect("zelmot-tc"),
               plain = vpc::TerminfoSaysDirect("zelmot-plain"), none = vpc::TerminfoSaysDirect("zelmot-none"),
               number = vpc::TerminfoSaysDirect("zelmot-rgb-number");
    // A variable that was unset is unset again rather than left as an empty one.
    if (saved != nullptr) setenv("TERMINFO", savedValue.c_str(), 1);
    else unsetenv("TERMINFO");
    EXPECT_TRUE(rgb);
    EXPECT_TRUE(tc);
    EXPECT_TRUE(number);
    EXPECT_FALSE(plain);
    EXPECT_FALSE(none) << "an entry that is not there";
    EXPECT_FALSE(vpc::TerminfoSaysDirect(""));
    EXPECT_FALSE(vpc::TerminfoSaysDirect("xterm-256color")) << "the system's, which has neither";
    EXPECT_FALSE(vpc::TerminfoSaysDirect("../x/zelmot-rgb")) << "a name, not a path";
}

}  // namespace
