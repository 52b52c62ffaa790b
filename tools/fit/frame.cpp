// Framing: the picture onto the 4:3 screen, the sprite into its block.

#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>

#include "fit/colour.h"
#include "fit/fit.h"

namespace zelmot::fit {

// The array is declared without a length, so sizeof cannot give it and the size comes as a
// separate constant.
extern const unsigned char ShippedSpritePng[];
extern const std::size_t ShippedSpritePngSize;

namespace {

// Signed copies of the sizes, so the differences and comparisons in the framing below stay in int.
constexpr int Width = static_cast<int>(trailer::PictureWidth);
constexpr int Height = static_cast<int>(trailer::PictureHeight);
// A screen pixel is this much taller than wide (320x200 shown at 4:3).
constexpr double PixelAspect = 1.2;

// Resamples the region [s0, s1) x [t0, t1) (0-1 of the whole) of `image`
// into a w x h window of `out`, whose rows are `stride` pixels apart. stb
// filters in linear light with the alpha weighting the colours.
void Resample(const RgbaImage& image, double s0, double t0, double s1, double t1, std::uint8_t* out, int w, int h,
              int stride) {
    // Strides are in bytes, hence the factors of 4. The output stride is that of the whole target,
    // not of the window, so a window narrower than the target still lands row under row. The 4 and
    // 3 after the type are the channel count and the index of alpha.
    const int ok = stbir_resize_region(image.pixels.data(), static_cast<int>(image.width),
                                       static_cast<int>(image.height), static_cast<int>(image.width * 4), out, w, h,
                                       stride * 4, STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                                       STBIR_FILTER_DEFAULT, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB, nullptr,
                                       static_cast<float>(s0), static_cast<float>(t0), static_cast<float>(s1),
                                       static_cast<float>(t1));
    if (ok == 0) throw AssetError("cannot resample the picture");
}

// The lower bound of 1 used by the callers keeps a very long or very thin image from shrinking to
// no rows or columns.
int ClampRound(double v, int lo, int hi) { return std::clamp(static_cast<int>(std::lround(v)), lo, hi); }

}  // namespace

bool IsScreen(const RgbaImage& image) {
    return image.width == static_cast<std::size_t>(Width) && image.height == static_cast<std::size_t>(Height);
}

// The chosen branch fills an RGBA buffer the size of the screen, and the last loop flattens it to
// RGB. The image must not be empty, as its aspect is a quotient of its sides.
Framed FramePicture(const RgbaImage& image, Frame frame, Gravity gravity) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(Width * Height * 4), 0);
    Framed out;
    out.bar.assign(static_cast<std::size_t>(Width * Height), 0);
    const double aspect = static_cast<double>(image.width) / static_cast<double>(image.height);
    const double screen = Width / (Height * PixelAspect);  // 4:3
    // Where the spare room goes, 0 (all after) to 1 (all before), across and
    // down.
    const double across = gravity == Gravity::Left ? 0 : gravity == Gravity::Right ? 1 : 0.5;
    const double down = gravity == Gravity::Top ? 0 : gravity == Gravity::Bottom ? 1 : 0.5;
    // Checked before the frame mode, so a picture of exactly the screen's size ignores frame and
    // gravity and gets no bars.
    if (IsScreen(image)) {
        rgba = image.pixels;
    } else if (frame == Frame::Stretch) {
        Resample(image, 0, 0, 1, 1, rgba.data(), Width, Height, Width);
    } else if (frame == Frame::Crop) {
        double s0 = 0;
        double s1 = 1;
        double t0 = 0;
        double t1 = 1;
        // A 16:9 picture has screen / aspect = 0.75, so a quarter of its width is spare: centred
        // it keeps 0.125 to 0.875, with Gravity::Left 0 to 0.75. Gravity acts only along the side
        // that is cut.
        if (aspect > screen) {
            const double spare = 1 - screen / aspect;
            s0 = spare * across;
            s1 = s0 + screen / aspect;
        } else {
            const double spare = 1 - aspect / screen;
            t0 = spare * down;
            t1 = t0 + aspect / screen;
        }
        Resample(image, s0, t0, s1, t1, rgba.data(), Width, Height, Width);
    } else {
        int w = Width;
        int h = Height;
        // A 16:9 picture gets 320 / 1.778 / 1.2 = 150 rows at full width; a square one gets 200 *
        // 1.2 = 240 columns at full height.
        if (aspect > screen) {
            h = ClampRound(Width / aspect / PixelAspect, 1, Height);
        } else {
            w = ClampRound(Height * PixelAspect * aspect, 1, Width);
        }
        // The quarter settles halves downwards: with 5 spare columns, centred, 2.5 becomes 2.25
        // and rounds to 2, leaving the odd column after the picture. The ends are unharmed, as
        // -0.25 rounds to 0 and 49.75 to 50.
        const int x0 = static_cast<int>(std::lround((Width - w) * across - 0.25));
        const int y0 = static_cast<int>(std::lround((Height - h) * down - 0.25));
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                out.bar[static_cast<std::size_t>(y * Width + x)] = x < x0 || x >= x0 + w || y < y0 || y >= y0 + h ? 1
                                                                                                                  : 0;
            }
        }
        Resample(image, 0, 0, 1, 1, rgba.data() + (y0 * Width + x0) * 4, w, h, Width);
    }
    // The screen has no transparency: what is see-through shows black.
    out.rgb.resize(static_cast<std::size_t>(Width * Height * 3));
    // Blending with black is done in linear light: white at alpha 128 comes out as level 188,
    // where scaling the encoded byte would give 128. Opaque pixels skip the conversion and keep
    // their bytes, and bar pixels are forced to 0.
    for (std::size_t i = 0; i < out.bar.size(); ++i) {
        const std::uint8_t* p = &rgba[i * 4];
        for (int c = 0; c < 3; ++c) {
            std::uint8_t v = p[c];
            if (p[3] != 255) {
                const float linear = SrgbToLinear(v) * static_cast<float>(p[3]) / 255.0f;
                v = LinearToSrgb(linear);
            }
            out.rgb[i * 3 + static_cast<std::size_t>(c)] = out.bar[i] != 0 ? 0 : v;
        }
    }
    return out;
}

RgbaImage FrameSprite(const RgbaImage& image) {
    constexpr int BlockWidth = static_cast<int>(trailer::SpriteWidth);
    constexpr int BlockHeight = static_cast<int>(trailer::SpriteHeight);
    // Columns 67-69 stay clear, as in the shipped saucer.
    constexpr int DrawnWidth = BlockWidth - 3;
    const double aspect = static_cast<double>(image.width) / static_cast<double>(image.height);
    int w = DrawnWidth;
    int h = BlockHeight;
    // Compares the width the sprite would need at full block height, in block pixels, with the
    // columns it may use. A square sprite needs 24 and keeps all 20 rows; one of aspect 5 would
    // need 120, so it takes 67 columns and 11 rows.
    if (aspect * BlockHeight * PixelAspect > DrawnWidth) {
        h = ClampRound(DrawnWidth / aspect / PixelAspect, 1, BlockHeight);
    } else {
        w = ClampRound(BlockHeight * PixelAspect * aspect, 1, DrawnWidth);
    }
    RgbaImage out;
    out.width = static_cast<std::size_t>(BlockWidth);
    out.height = static_cast<std::size_t>(BlockHeight);
    // A sprite already of block size also keeps whatever it has in the last three columns; only
    // its alpha changes below.
    if (image.width == out.width && image.height == out.height) {
        out.pixels = image.pixels;
    } else {
        out.pixels.assign(out.width * out.height * 4, 0);
        // From the top-left corner, so the intro's clipping at the edges shows.
        Resample(image, 0, 0, 1, 1, out.pixels.data(), w, h, BlockWidth);
    }
    // The indexed sprite has a single transparent value and no partial cover, and ProblemOf counts
    // alpha above 0 as opaque. Without this cut, faint edge pixels left by resampling would show
    // at full strength.
    for (std::size_t i = 0; i < out.width * out.height; ++i) {
        out.pixels[i * 4 + 3] = out.pixels[i * 4 + 3] < 128 ? 0 : 255;
    }
    return out;
}

// The image keeps the size it decodes to, with the same alpha cut as in FrameSprite but no
// resampling.
RgbaImage ShippedSprite() {
    RgbaImage image = LoadImage(std::span(ShippedSpritePng, ShippedSpritePngSize));
    for (std::size_t i = 0; i < image.width * image.height; ++i) {
        image.pixels[i * 4 + 3] = image.pixels[i * 4 + 3] < 128 ? 0 : 255;
    }
    return image;
}

}  // namespace zelmot::fit
