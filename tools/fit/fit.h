// Fitting any picture and sprite into the asset block: framing, a palette
// shared by both, and the picture's runs chosen for the least visible loss
// within the block's fixed number of pairs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assetlib/image.h"
#include "assetlib/palette.h"
#include "assetlib/trailer_codec.h"

namespace zelmot::fit {

// 8-bit RGBA, row-major, not premultiplied.
struct RgbaImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// PNG or JPEG of any colour type, told by its first bytes, within the
// limits (image.h). The bytes come from anywhere: a file, a page.
RgbaImage LoadImage(std::span<const std::uint8_t> bytes, const PictureLimits& limits = {});
// The same from a file, read within limits.maxBytes (load_file.cpp); its
// messages name the file.
RgbaImage LoadImage(const std::string& path, const PictureLimits& limits = {});

// The decoders this build reads with, and their versions.
std::string DecoderVersions();

enum class Frame {
    Crop,       // fills the screen, cut to 4:3
    Letterbox,  // whole, between black bars
    Stretch,    // fills the screen, aspect not kept
};

// Which part a crop keeps, and where a letterboxed picture sits.
enum class Gravity { Centre, Top, Bottom, Left, Right };

// The picture as the screen shows it, 320x200 RGB. `bar` marks the pixels
// of letterbox bars, which must stay black.
struct Framed {
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> bar;
};

// Fitted to the 4:3 screen, whose pixels are 1.2 times as tall as wide. A
// 320x200 picture is the screen itself and is taken pixel for pixel.
Framed FramePicture(const RgbaImage& image, Frame frame, Gravity gravity = Gravity::Centre);

// Whether framePicture takes `image` as it is.
bool IsScreen(const RgbaImage& image);

// The sprite in its 70x20 block: fitted into columns 0-66 from the top-left
// corner, shape kept; alpha is 0 or 255. A 70x20 sprite is the block itself
// and is taken pixel for pixel.
RgbaImage FrameSprite(const RgbaImage& image);

// The saucer that ships with the intro, in its own greys.
RgbaImage ShippedSprite();

enum class Method {
    Joint,   // palette and runs chosen together
    Greedy,  // 16 colours, then neighbouring runs merged by least added error
    Naive,   // as many colours as still fit, runs as they fall
};

struct Options {
    int colours = 16;  // entries 1..colours; entry 0 is black and free
    Method method = Method::Joint;
    int dither = 0;  // strength of the ordered dither in long runs, percent; 0 is none (joint only)
    // Told now and then how far the fit has gone, 0 to 1 (a page's progress
    // bar); it changes nothing in the fit.
    std::function<void(double)> progress;
};

struct Fitted {
    Palette palette{};
    std::vector<RunPair> pairs;  // exactly the block's pair count
    IndexedImage picture;        // what the pairs decode to
    IndexedImage sprite;
    std::size_t picturePairs = 0;
    std::size_t pixels = 0;
    int colours = 0;        // entries 1-16 in use
    double psnr = 0;        // of the picture, RGB, against the framed source
    double spritePsnr = 0;  // of the sprite's opaque pixels, likewise
};

Fitted FitArt(const Framed& picture, const RgbaImage& sprite, const Options& options);

// The sprite's colour that the shared palette shows worst, when it shows it
// far from its own: the sprite's pixels are taken by the name of their
// colour, and a group of at least a fiftieth of them (8 at least) whose
// shown colours lie on average more than FarFromOwn from their own is
// named, the farthest first.
inline constexpr double FarFromOwn = 40;  // distance in 8-bit RGB
struct SpriteLoss {
    std::string name;  // "light blue"
    std::array<std::uint8_t, 3> own{};
    std::string shownName;
    std::array<std::uint8_t, 3> shown{};
    std::size_t pixels = 0;
    std::size_t of = 0;  // the sprite's opaque pixels
    double distance = 0;
};
std::optional<SpriteLoss> SpriteLossOf(const Fitted& fitted, const RgbaImage& sprite);
// One line: "the sprite's light blue #8cbef0 (212 of 780 pixels) shows as
// grey #a2a2a2, 79 away in 8-bit RGB".
std::string Describe(const SpriteLoss& loss);

// The block itself.
std::vector<std::uint8_t> TrailerOf(const Fitted& fitted);

// Peak signal-to-noise ratio in dB of an indexed picture against RGB.
double Psnr(const IndexedImage& picture, const Palette& palette, std::span<const std::uint8_t> rgb);

}  // namespace zelmot::fit
