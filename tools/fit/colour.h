// Colours as the fitter compares them. The error is the squared distance
// of gamma-encoded sRGB (0-1 a component): the space PSNR is measured in,
// and already closer to what the eye sees than linear light. Oklab was
// tried and lost up to 0.4 dB of PSNR for no visible gain.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelmot::fit {

struct Colour {  // one colour in the error space
    float l = 0;
    float a = 0;
    float b = 0;
};

inline float Distance2(const Colour& x, const Colour& y) {
    const float dl = x.l - y.l;
    const float da = x.a - y.a;
    const float db = x.b - y.b;
    return dl * dl + da * da + db * db;
}

float SrgbToLinear(std::uint8_t v);
std::uint8_t LinearToSrgb(float linear);
Colour ColourOf(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// The nearest 8-bit sRGB colour, clipped.
std::array<std::uint8_t, 3> SrgbOf(const Colour& c);

// A plain name for an 8-bit sRGB colour ("light blue", "dark grey"), for
// messages.
std::string ColourName(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Every colour the DAC can show (64 levels a component), as the screen
// shows it: each 6-bit level scaled to 8 bits first.
class DacColours {
public:
    DacColours();
    const Colour& At(unsigned r, unsigned g, unsigned b) const { return table_[(r * 64 + g) * 64 + b]; }

private:
    std::vector<Colour> table_;
};

// The 6-bit level an 8-bit component is shown nearest by.
std::uint8_t DacLevel(std::uint8_t v);

}  // namespace zelmot::fit
