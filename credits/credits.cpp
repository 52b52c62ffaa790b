/*
 * Prints the closing screen from the cursor downwards as short coloured runs. The helpers set a
 * colour and then write, and that colour stays in force until the next change. Nothing here clears
 * the screen or places the cursor, so the caller must have set a fresh text mode first.
 */
#include "credits/credits.h"

#include "platform/platform.h"

namespace {
constexpr std::uint8_t Cyan = 3;
constexpr std::uint8_t LightGrey = 7;
constexpr std::uint8_t DarkGrey = 8;
constexpr std::uint8_t LightCyan = 11;
constexpr std::uint8_t White = 15;

// Code page 437: DAh corner, C4h line, C2h tee, BFh corner, B3h bar,
// C0h corner, C1h tee, F9h and FAh dots.
void Text(std::uint8_t color, const char* text) {
    SetTextColor(color);
    WriteText(text);
}

void Char(std::uint8_t color, char character) {
    SetTextColor(color);
    WriteChar(character);
}
}  // namespace

void ShowCredits() {
    SetTextColor(Cyan);
    EndLine();

    // The tee is in column 13, above the bar that follows two characters of border and a
    // ten-character label. In these strings a hex escape swallows any hex digits after it, so a
    // letter A to F cannot directly follow one.
    Text(LightCyan, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4");
    Char(Cyan, '\xC4');
    Text(LightCyan, "\xC4\xC4");
    Text(Cyan, "\xC4\xC4");
    Char(LightCyan, '\xC4');
    Text(Cyan, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    EndLine();

    Text(LightCyan, "\xB3 ");
    Text(Cyan, "Code By   ");
    Text(LightCyan, "\xB3 ");
    Text(Cyan, "Tamsoren             \xB3");
    EndLine();

    Text(LightCyan, "\xB3 ");
    Text(Cyan, "Design By \xB3 Vorlisk and Tamsoren ");
    Char(DarkGrey, ':');
    EndLine();

    Text(LightCyan, "\xB3 ");
    Text(Cyan, "GFX By    ");
    Text(LightCyan, "\xB3 ");
    Text(Cyan, "Dravlon              ");
    Char(DarkGrey, '\xF9');
    EndLine();

    Text(LightCyan, "\xC0\xC4\xC4\xC4\xC4\xC4");
    Char(Cyan, '\xC4');
    Char(LightCyan, '\xC4');
    Text(Cyan, "\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4");
    Char(DarkGrey, '\xC4');
    Text(Cyan, "\xC4\xC4");
    Text(DarkGrey, "\xC4\xC4\xC4\xC4--\xF9\xF9 \xFA");
    EndLine();

    EndLine();
    SetTextColor(White);
    WriteText("        - UFO:s are here! ");
    EndLine();
    EndLine();
    SetTextColor(LightGrey);
}
