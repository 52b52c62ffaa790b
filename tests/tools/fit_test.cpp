// The fitter on fixtures that show its faults, and against the two plain
// ways of fitting a picture into the block, measured in the same run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "fit/fit.h"
#include "fit/stages.h"
#include "assetlib/png_io.h"
#include "test_support.h"

namespace zelmot {
namespace {

using namespace trailer;
using fit::Framed;
using fit::RgbaImage;
using Rgb = std::array<std::uint8_t, 3>;

const std::filesystem::path ArtFolder = ZELMOT_ART_DIR;

// Builds a framed picture without going through FramePicture: no bars, and colour asked once per
// pixel, row by row from the top left. The noise fixture relies on that order, because its lambda
// carries a seed from one call to the next.
Framed FramedOf(const std::function<Rgb(std::size_t x, std::size_t y)>& colour) {
    Framed f;
    f.bar.assign(PictureSize, 0);
    for (std::size_t y = 0; y < PictureHeight; ++y) {
        for (std::size_t x = 0; x < PictureWidth; ++x) {
            const Rgb c = colour(x, y);
            f.rgb.insert(f.rgb.end(), c.begin(), c.end());
        }
    }
    return f;
}

// Zero in every byte, alpha included, so there is no opaque sprite pixel and a test using it is
// about the picture alone.
RgbaImage ClearSprite() { return {SpriteWidth, SpriteHeight, std::vector<std::uint8_t>(SpriteBytes * 4, 0)}; }

RgbaImage Solid(std::size_t w, std::size_t h, Rgb c, std::uint8_t alpha = 255) {
    RgbaImage img{w, h, {}};
    for (std::size_t i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {c[0], c[1], c[2], alpha});
    return img;
}

// A colour the DAC shows exactly.
Rgb Dac(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {DacTo8Bit(r), DacTo8Bit(g), DacTo8Bit(b)}; }

// Follows a pixel from its index through the palette to the 8-bit colour on screen. The palette
// holds DAC levels from 0 to 63, so they must be widened by Dac before they can be compared with
// source colours.
Rgb Shown(const fit::Fitted& f, std::size_t x, std::size_t y) {
    const std::size_t v = f.picture.At(x, y);
    return Dac(f.palette[v * 3], f.palette[v * 3 + 1], f.palette[v * 3 + 2]);
}

// What every fit must give, whatever the picture: a block the intro reads.
void ExpectAValidBlock(const fit::Fitted& f) {
    EXPECT_EQ(f.pairs.size(), PairCount);
    EXPECT_GE(f.pixels, PictureSize);
    // The checks below look at what ReadTrailer gets back from the packed bytes, not at the
    // fitter's own result, so packing and unpacking are tested along with the fit.
    const Unpacked u = ReadTrailer(fit::TrailerOf(f));
    EXPECT_EQ(u.picture.pixels, f.picture.pixels);
    // The picture may use index 0 and the 16 colours after it. Entries from 17 up must be neither
    // used nor filled in.
    for (std::size_t k = 17; k < 256; ++k) EXPECT_EQ(u.stats.indexCounts[k], 0u) << k;
    for (std::size_t k = 17 * 3; k < 256 * 3; ++k) EXPECT_EQ(u.palette[k], 0) << "palette byte " << k;
    // Entry 0 has to stay black, as the letterbox bars are drawn with it.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(u.palette[static_cast<std::size_t>(c)], 0);
    // A DAC level has 6 bits, so 63 is the largest one.
    for (std::size_t k = 0; k < 17 * 3; ++k) EXPECT_LE(u.palette[k], 63);
    for (std::size_t y = 0; y < SpriteHeight; ++y) {
        for (std::size_t x = 0; x < SpriteWidth; ++x) {
            const std::uint8_t v = u.sprite.At(x, y);
            EXPECT_TRUE(v <= 16 || v == TransparentIndex) << x << "," << y;
            // Sprite art ends at column 66; whatever the block holds to the right of it must stay
            // transparent.
            if (x >= 67) {
                EXPECT_EQ(v, TransparentIndex) << x << "," << y;
            }
        }
    }
}

// --- fixtures ----------------------------------------------------------------

TEST(Fit, APictureThatNeedsNoMergingComesOutExact) {
    // 12 colours the DAC shows exactly, in blocks: far fewer runs than pairs.
    const Framed f = FramedOf([](std::size_t x, std::size_t y) {
        // Blocks are 40 wide and 50 high, and k steps by one across and by three down. Eight
        // blocks a row over 200 rows make 1600 runs, as neighbouring blocks always differ. With k
        // at most 11 the levels stay within the DAC's range: k = 11 gives 55, 19 and 40.
        const auto k = static_cast<std::uint8_t>((x / 40 + y / 50 * 3) % 12);
        return Dac(static_cast<std::uint8_t>(5 * k), static_cast<std::uint8_t>(63 - 4 * k),
                   static_cast<std::uint8_t>(k % 3 * 20));
    });
    const fit::Fitted out = fit::FitArt(f, ClearSprite(), {});
    ExpectAValidBlock(out);
    for (std::size_t y = 0; y < PictureHeight; ++y) {
        for (std::size_t x = 0; x < PictureWidth; ++x) {
            ASSERT_EQ(Shown(out, x, y),
                      (Rgb{f.rgb[(y * 320 + x) * 3], f.rgb[(y * 320 + x) * 3 + 1], f.rgb[(y * 320 + x) * 3 + 2]}))
                << x << "," << y;
        }
    }
    // An exact picture has no error to measure, so the test asks for a very high figure and not
    // for a particular one.
    EXPECT_GE(out.psnr, 99);
}

TEST(Fit, AOneColourPictureIsOneIndexInLongRuns) {
    const Framed f = FramedOf([](std::size_t, std::size_t) { return Rgb{200, 40, 90}; });
    const fit::Fitted out = fit::FitArt(f, ClearSprite(), {});
    ExpectAValidBlock(out);
    const std::set<std::uint8_t> used(out.picture.pixels.begin(), out.picture.pixels.end());
    // A second index, even one showing the same colour, would break the long runs counted next.
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(out.picturePairs, PictureSize / MaxRun);  // 250 pairs of 256
    const Rgb c = Shown(out, 0, 0);
    // DAC levels lie about 4 apart once widened to 8 bits, so the nearest one is at most about 2
    // away.
    EXPECT_NEAR(c[0], 200, 2);
    EXPECT_NEAR(c[1], 40, 2);
    EXPECT_NEAR(c[2], 90, 2);
}

TEST(Fit, AGradientBecomesOrderedBandsInEveryColour) {
    const Framed f = FramedOf([](std::size_t x, std::size_t) {
        // The ramp covers the whole range: column 0 gives 0 and column 319 gives 255.
        const auto v = static_cast<std::uint8_t>(x * 255 / 319);
        return Rgb{v, v, v};
    });
    const fit::Fitted out = fit::FitArt(f, ClearSprite(), {});
    ExpectAValidBlock(out);
    // Sixteen colours and black make 17 levels about 16 apart. Spread evenly, they leave an RMS
    // error near 16 / sqrt(12) = 4.6, or about 34.9 dB. The bound of 33 below therefore leaves
    // almost 2 dB for rounding to DAC levels and for uneven spacing.
    EXPECT_EQ(out.colours, 16);
    // Six rows are sampled, from 0 to 185. Within each, no pixel may be darker than the one to its
    // left, so a band out of order fails.
    for (std::size_t y = 0; y < PictureHeight; y += 37) {
        for (std::size_t x = 1; x < PictureWidth; ++x) {
            ASSERT_GE(Shown(out, x, y)[0], Shown(out, x - 1, y)[0]) << x << "," << y;
        }
    }
    // 17 evenly spread greys leave at most about 8 levels of error.
    EXPECT_GT(out.psnr, 33);
}

TEST(Fit, NoiseFarOverBudgetStillFillsTheBlockExactly) {
    // A fixed start makes the noise the same in every run. The lambda takes the seed by reference,
    // so the sequence carries on from pixel to pixel.
    std::uint32_t seed = 12345;
    const Framed f = FramedOf([&](std::size_t, std::size_t) {
        Rgb c{};
        for (auto& v : c) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods.
            v = static_cast<std::uint8_t>(seed >> 24);
        }
        return c;
    });
    const fit::Fitted out = fit::FitArt(f, ClearSprite(), {});
    ExpectAValidBlock(out);
    // Neighbouring pixels of noise hardly ever match, so the picture wants far more runs than
    // there are pairs and has to be merged down. It may stop up to 16 pairs short of the budget,
    // while ExpectAValidBlock still demands a pair list of full length.
    EXPECT_GE(out.picturePairs, PairCount - 16);
    EXPECT_LE(out.picturePairs, PairCount);
}

TEST(Fit, FewerColoursUseOnlyTheirEntries) {
    const Framed f = FramedOf([](std::size_t x, std::size_t y) {
        return Rgb{static_cast<std::uint8_t>(x * 255 / 319), static_cast<std::uint8_t>(y * 255 / 199), 128};
    });
    fit::Options options;
    options.colours = 5;
    const fit::Fitted out = fit::FitArt(f, ClearSprite(), options);
    ExpectAValidBlock(out);
    // Five colours take entries 1 to 5, with 0 kept for black.
    for (std::uint8_t v : out.picture.pixels) ASSERT_LE(v, 5);
    // Entries 6 to 16 must be left at zero; ExpectAValidBlock has already checked those from 17
    // up.
    for (std::size_t k = 6 * 3; k < 17 * 3; ++k) EXPECT_EQ(out.palette[k], 0);
}

// --- framing ---------------------------------------------------------------

TEST(Frame, LetterboxBarsAreBlackIndexZero) {
    // 8:3 with a bright picture: a bar above and below, a quarter of the
    // height each (the screen's pixels are 1.2 times as tall as wide).
    const Framed f = fit::FramePicture(Solid(800, 300, {250, 250, 60}), fit::Frame::Letterbox);
    // Counts down column 160 by adding the bar bytes, which works because a bar is marked with 1.
    // At 320 wide the picture would be 120 high in square pixels, which is 120 / 1.2 = 100 rows
    // here, leaving 50 above and 50 below.
    std::size_t barRows = 0;
    for (std::size_t y = 0; y < PictureHeight; ++y) barRows += f.bar[y * PictureWidth + 160];
    EXPECT_EQ(barRows, 100u);
    EXPECT_EQ(f.bar[0], 1);
    EXPECT_EQ(f.bar[100 * PictureWidth + 160], 0);
    const fit::Fitted out = fit::FitArt(f, ClearSprite(), {});
    ExpectAValidBlock(out);
    // Bars and index 0 must coincide in both directions. The picture is one bright colour, so
    // black inside it would be just as wrong as a lit bar.
    for (std::size_t i = 0; i < PictureSize; ++i) {
        if (f.bar[i] != 0) {
            ASSERT_EQ(out.picture.pixels[i], 0) << i;
        } else {
            ASSERT_NE(out.picture.pixels[i], 0) << i;
        }
    }
}

TEST(Frame, CropFillsTheScreenFromTheCentre) {
    // Left third red, middle third green, right third blue, 3:1: the crop
    // keeps the middle 4:3, which is green at its centre and touches red and
    // blue only at its edges.
    RgbaImage img = Solid(900, 300, {0, 0, 0});
    for (std::size_t y = 0; y < 300; ++y) {
        for (std::size_t x = 0; x < 900; ++x) {
            std::uint8_t* p = &img.pixels[(y * 900 + x) * 4];
            // The third that x falls in picks the channel: columns 0 to 299 set red, 300 to 599
            // green and the rest blue.
            p[x / 300] = 255;
        }
    }
    // At 300 high, 4:3 is 400 columns wide, so the crop keeps source columns 250 to 649. Each
    // screen column covers 1.25 of them, and red reaches across the first 50 / 1.25 = 40.
    const Framed f = fit::FramePicture(img, fit::Frame::Crop);
    EXPECT_TRUE(std::all_of(f.bar.begin(), f.bar.end(), [](std::uint8_t b) { return b == 0; }));
    const std::uint8_t* centre = &f.rgb[(100 * 320 + 160) * 3];
    EXPECT_EQ((Rgb{centre[0], centre[1], centre[2]}), (Rgb{0, 255, 0}));
    const std::uint8_t* left = &f.rgb[(100 * 320 + 0) * 3];
    EXPECT_GT(left[0], 100);  // 4:3 of a 3:1 picture reaches into the red third
}

// Thirds of three colours side by side (across) or one above another.
RgbaImage Thirds(std::size_t w, std::size_t h, bool across) {
    RgbaImage img = Solid(w, h, {0, 0, 0});
    for (std::size_t y = 0; y < h; ++y) {
        // Multiplying before dividing gives a channel from 0 to 2 for any size, since x < w and y
        // < h. At a width of 900, column 299 gives 0 and column 300 gives 1.
        for (std::size_t x = 0; x < w; ++x) img.pixels[(y * w + x) * 4 + (across ? x * 3 / w : y * 3 / h)] = 255;
    }
    return img;
}

// Reads the picture as framed, before any fit; Shown is its counterpart for the fitted result.
Rgb FramedAt(const Framed& f, std::size_t x, std::size_t y) {
    const std::uint8_t* p = &f.rgb[(y * PictureWidth + x) * 3];
    return {p[0], p[1], p[2]};
}

TEST(Frame, GravityChoosesWhatACropKeeps) {
    // A 3:1 picture keeps 4/9 of its width, a 1:2 picture 3/8 of its height.
    struct Case {
        const char* name;
        fit::Gravity gravity;
        bool wide;
        Rgb first, middle, last;  // the screen's first, middle and last column (wide) or row
    };
    constexpr Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    // The wide picture keeps 400 of 900 columns. Left keeps 0 to 399: red at the start, still red
    // near 199 in the middle, green at the end. Right keeps 500 to 899: green, then blue near 699.
    // The tall picture keeps 225 of 600 rows with thirds of 200, so top ends at row 224, in green,
    // and bottom begins at row 375, also in green.
    for (const Case& c : {Case{"centre, wide", fit::Gravity::Centre, true, red, green, blue},
                          Case{"left", fit::Gravity::Left, true, red, red, green},
                          Case{"right", fit::Gravity::Right, true, green, blue, blue},
                          Case{"centre, tall", fit::Gravity::Centre, false, red, green, blue},
                          Case{"top", fit::Gravity::Top, false, red, red, green},
                          Case{"bottom", fit::Gravity::Bottom, false, green, blue, blue},
                          // Across and down are each other's no-ops.
                          Case{"top, wide", fit::Gravity::Top, true, red, green, blue},
                          Case{"left, tall", fit::Gravity::Left, false, red, green, blue}}) {
        const RgbaImage img = c.wide ? Thirds(900, 300, true) : Thirds(300, 600, false);
        const Framed f = fit::FramePicture(img, fit::Frame::Crop, c.gravity);
        // Walks along the axis that was cropped, through the middle of the other one, so the same
        // three checks serve wide and tall pictures.
        auto at = [&](std::size_t k) { return c.wide ? FramedAt(f, k, 100) : FramedAt(f, 160, k); };
        const std::size_t last = c.wide ? PictureWidth - 1 : PictureHeight - 1;
        EXPECT_EQ(at(0), c.first) << c.name;
        EXPECT_EQ(at(last / 2), c.middle) << c.name;
        EXPECT_EQ(at(last), c.last) << c.name;
        EXPECT_TRUE(std::all_of(f.bar.begin(), f.bar.end(), [](std::uint8_t b) { return b == 0; })) << c.name;
    }
}

TEST(Frame, StretchFillsTheScreenWithTheWholePicture) {
    // At 9:1 this is far from the screen's shape. Seeing the outer thirds in the first and last
    // columns shows that nothing was cut off, and colour in the first and last rows shows that
    // there is no bar.
    const Framed f = fit::FramePicture(Thirds(900, 100, true), fit::Frame::Stretch);
    EXPECT_TRUE(std::all_of(f.bar.begin(), f.bar.end(), [](std::uint8_t b) { return b == 0; }));
    for (std::size_t y : {0u, 199u}) {
        EXPECT_EQ(FramedAt(f, 0, y), (Rgb{255, 0, 0}));
        EXPECT_EQ(FramedAt(f, 160, y), (Rgb{0, 255, 0}));
        EXPECT_EQ(FramedAt(f, 319, y), (Rgb{0, 0, 255}));
    }
}

TEST(Frame, LetterboxGravityPutsTheBarsOnOneSide) {
    // 8:3 on the 4:3 screen: 100 rows of picture, 100 of bars.
    const RgbaImage img = Solid(800, 300, {250, 250, 60});
    // Counts the bar rows in the half-open range from..to, sampled at column 160.
    auto barRows = [](const Framed& f, std::size_t from, std::size_t to) {
        std::size_t n = 0;
        for (std::size_t y = from; y < to; ++y) n += f.bar[y * PictureWidth + 160];
        return n;
    };
    // Gravity names the side the picture goes to, so Top puts the bars below it.
    const Framed top = fit::FramePicture(img, fit::Frame::Letterbox, fit::Gravity::Top);
    EXPECT_EQ(barRows(top, 0, 100), 0u);
    EXPECT_EQ(barRows(top, 100, 200), 100u);
    const Framed bottom = fit::FramePicture(img, fit::Frame::Letterbox, fit::Gravity::Bottom);
    EXPECT_EQ(barRows(bottom, 0, 100), 100u);
    EXPECT_EQ(barRows(bottom, 100, 200), 0u);
}

TEST(Frame, AScreenSizedPictureAndASpriteSizedSpriteAreTakenAsTheyAre) {
    // Noise, which any resampling or crop would change.
    std::uint32_t seed = 99;
    // Both pictures draw from the same seed, so the second continues the sequence and differs from
    // the first. Every fourth byte is alpha and stays at 255.
    auto noise = [&](std::size_t w, std::size_t h) {
        RgbaImage img{w, h, {}};
        for (std::size_t i = 0; i < w * h * 4; ++i) {
            seed = seed * 1664525u + 1013904223u;
            img.pixels.push_back(i % 4 == 3 ? 255 : static_cast<std::uint8_t>(seed >> 24));
        }
        return img;
    };
    const RgbaImage screen = noise(PictureWidth, PictureHeight);
    // Read as square pixels, 320x200 would be 8:5, and a crop would cut its sides while a
    // letterbox added bars. At exactly the screen's size, all three ways must hand the pixels
    // through unchanged.
    for (const fit::Frame frame : {fit::Frame::Crop, fit::Frame::Letterbox, fit::Frame::Stretch}) {
        const Framed f = fit::FramePicture(screen, frame, fit::Gravity::Top);
        for (std::size_t i = 0; i < PictureSize; ++i) {
            ASSERT_EQ(FramedAt(f, i % PictureWidth, i / PictureWidth),
                      (Rgb{screen.pixels[i * 4], screen.pixels[i * 4 + 1], screen.pixels[i * 4 + 2]}))
                << i;
        }
    }
    const RgbaImage block = noise(SpriteWidth, SpriteHeight);
    // Compares all four channels. The noise is fully opaque, so the half-alpha rule has nothing to
    // change.
    EXPECT_EQ(fit::FrameSprite(block).pixels, block.pixels);
}

TEST(Frame, SpriteKeepsItsShapeFromTheTopLeftCorner) {
    struct Case {
        std::size_t w, h;
        std::size_t cols, rows;  // opaque block expected
    };
    // The art fits into 67 columns by 20 rows of pixels 1.2 times as tall as wide. 200x50 is
    // limited by width: 67 * 50 / 200 / 1.2 = 13.96, so 14 rows. 30x60 is limited by height: 20
    // rows stand for 24 square pixels, and half of that is 12 columns. 67x24 fills the area, as 24
    // / 1.2 = 20.
    for (const Case c : {Case{200, 50, 67, 14}, Case{30, 60, 12, 20}, Case{67, 24, 67, 20}}) {
        const RgbaImage s = fit::FrameSprite(Solid(c.w, c.h, {255, 0, 0}));
        for (std::size_t y = 0; y < SpriteHeight; ++y) {
            for (std::size_t x = 0; x < SpriteWidth; ++x) {
                const bool opaque = s.pixels[(y * SpriteWidth + x) * 4 + 3] == 255;
                // Tests both sides of the edge: pixels inside the expected block must be opaque
                // and all others must not be, so art placed away from the corner fails too.
                ASSERT_EQ(opaque, x < c.cols && y < c.rows) << c.w << "x" << c.h << " at " << x << "," << y;
            }
        }
    }
}

TEST(Frame, SpritePixelsUnderHalfAlphaBecomeTransparent) {
    // The two values on either side of the threshold: 127 is dropped and 128 becomes fully opaque.
    for (const auto& [alpha, opaque] : {std::pair{127, false}, std::pair{128, true}}) {
        const RgbaImage s = fit::FrameSprite(Solid(67, 24, {0, 200, 0}, static_cast<std::uint8_t>(alpha)));
        EXPECT_EQ(s.pixels[3] == 255, opaque) << alpha;
    }
    Framed f = FramedOf([](std::size_t, std::size_t) { return Rgb{0, 0, 200}; });
    // The same sprite taken through the whole fit: with no pixel left opaque, every index must
    // come out transparent.
    const fit::Fitted out = fit::FitArt(f, fit::FrameSprite(Solid(67, 24, {0, 200, 0}, 127)), {});
    EXPECT_TRUE(std::all_of(out.sprite.pixels.begin(), out.sprite.pixels.end(),
                            [](std::uint8_t v) { return v == TransparentIndex; }));
}

TEST(Frame, TheShippedSaucerIsRecolouredInItsOwnShape) {
    // Read as indexes, to compare only which pixels are transparent. The colours are free to
    // change, because the fit chooses a palette for this picture.
    const IndexedImage shipped = ReadIndexedPng((ArtFolder / "sprite.png").string(), StandardPalette());
    const Framed f = FramedOf([](std::size_t x, std::size_t) {
        return Rgb{static_cast<std::uint8_t>(x * 255 / 319), 60, 30};
    });
    const fit::Fitted out = fit::FitArt(f, fit::ShippedSprite(), {});
    ExpectAValidBlock(out);
    for (std::size_t i = 0; i < SpriteBytes; ++i) {
        ASSERT_EQ(out.sprite.pixels[i] == TransparentIndex, shipped.pixels[i] == TransparentIndex) << i;
    }
}

TEST(Load, ReadsEveryColourTypeAsRgba) {
    testing::TempDir dir;
    IndexedImage img(3, 2);
    // Index 0 comes first so that the first pixel tests transparency, and the next, index 15,
    // tests an opaque white.
    img.pixels = {0, 15, 7, 3, 15, 0};
    WriteIndexedPng((dir / "p.png").string(), img, StandardPalette(), 0);
    std::vector<std::uint8_t> rgb;
    // Three unlike channels per pixel would expose a swapped order. Pixel 1 has v = 15 and so must
    // load as 15, 240, 9, with 255 added as alpha. The largest product, 15 * 16 = 240, still fits
    // in a byte.
    for (std::uint8_t v : img.pixels) rgb.insert(rgb.end(), {v, static_cast<std::uint8_t>(v * 16), 9});
    WriteRgbPng((dir / "rgb.png").string(), 3, 2, rgb);
    const RgbaImage p = fit::LoadImage((dir / "p.png").string());
    ASSERT_EQ(p.width, 3u);
    ASSERT_EQ(p.height, 2u);
    EXPECT_EQ(p.pixels[3], 0);    // index 0 marked transparent
    EXPECT_EQ(p.pixels[4], 255);  // white, opaque
    EXPECT_EQ(p.pixels[7], 255);
    const RgbaImage r = fit::LoadImage((dir / "rgb.png").string());
    EXPECT_EQ((std::vector<std::uint8_t>(r.pixels.begin() + 4, r.pixels.begin() + 8)),
              (std::vector<std::uint8_t>{15, 240, 9, 255}));
    // LoadImage gives the picture at its own size; scaling to the screen is left to FramePicture.
    const RgbaImage jpeg = fit::LoadImage((ArtFolder / "coffee.jpg").string());
    EXPECT_EQ(jpeg.width, 600u);
    EXPECT_EQ(jpeg.height, 400u);
}

// --- against the plain ways --------------------------------------------------

// Photo-like: smooth value noise in three octaves, a hard-edged disc and a
// horizon, in colour.
Framed PhotoLike(std::uint32_t seed, bool grey = false) {
    // Gives each lattice point, channel and seed a fixed value from 0 to 1. The unsigned products
    // wrap, which is harmless in a hash. Equal arguments give equal values, so neighbouring cells
    // agree on the corners they share.
    auto hash = [&](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
        std::uint32_t h = x * 374761393u + y * 668265263u + c * 2246822519u + seed * 3266489917u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<double>((h ^ (h >> 16)) & 0xffff) / 65535.0;
    };
    // Blends the four corners around a point. x and y must not be negative, as their whole parts
    // are cast to unsigned.
    auto noise = [&](double x, double y, std::uint32_t c) {
        const auto xi = static_cast<std::uint32_t>(x);
        const auto yi = static_cast<std::uint32_t>(y);
        const double fx = x - xi;
        const double fy = y - yi;
        // This curve is flat at both ends, so cells join without a crease: 0.25 becomes 0.156,
        // while 0.5 stays 0.5.
        const double sx = fx * fx * (3 - 2 * fx);
        const double sy = fy * fy * (3 - 2 * fy);
        const double top = hash(xi, yi, c) * (1 - sx) + hash(xi + 1, yi, c) * sx;
        const double bottom = hash(xi, yi + 1, c) * (1 - sx) + hash(xi + 1, yi + 1, c) * sx;
        return top * (1 - sy) + bottom * sy;
    };
    return FramedOf([&](std::size_t x, std::size_t y) {
        Rgb out{};
        for (std::uint32_t c = 0; c < 3; ++c) {
            // The weights add up to 1, so v stays between 0 and 1. The offsets 3 and 6 give each
            // octave hash values of its own, so the layers do not repeat one another.
            double v = 0.5 * noise(x / 40.0, y / 40.0, c) + 0.3 * noise(x / 9.0, y / 9.0, c + 3) +
                       0.2 * noise(x / 2.0, y / 2.0, c + 6);
            // Compresses the noise and lifts green above the rest: green ends between 0.3 and 0.9,
            // red and blue between 0.05 and 0.65. The jump at row 121 is the horizon.
            if (y > 120) v = 0.6 * v + (c == 1 ? 0.3 : 0.05);  // the ground
            const double dx = x - 220.0;
            const double dy = y - 70.0;
            // A radius of 30 around (220, 70) ends above the horizon. The disc replaces the noise
            // with flat 0.95, 0.55 and 0.25, an orange with a hard edge.
            if (dx * dx + dy * dy < 900) v = c == 0 ? 0.95 : 0.85 - 0.3 * c;  // a sun
            out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        }
        // Green is copied to the others, so the horizon and the disc survive in the grey version.
        if (grey) out[0] = out[2] = out[1];
        return out;
    });
}

struct Baseline {
    std::string name;
    // A function and not a finished picture, so that decoding and framing happen when the test
    // runs and not when the suite is registered.
    std::function<Framed()> picture;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, the
// raw bytes of the struct would be printed.
void PrintTo(const Baseline& b, std::ostream* os) { *os << b.name; }

class Baselines : public ::testing::TestWithParam<Baseline> {};

// The fitter is measured against the naive way (as many colours as still
// fit, runs as they fall) and the greedy merge (16 colours, neighbouring
// runs merged by least added error) on the same picture, and against the
// picture in a plain quantiser's 16 colours with no limit on runs at all.
TEST_P(Baselines, JointFitBeatsBoth) {
    const Framed f = GetParam().picture();
    // Only the method differs between the three fits, and each result must also be a valid block,
    // so none can win by breaking the budget.
    auto with = [&](fit::Method m) {
        fit::Options o;
        o.method = m;
        const fit::Fitted out = fit::FitArt(f, ClearSprite(), o);
        ExpectAValidBlock(out);
        return out;
    };
    const fit::Fitted naive = with(fit::Method::Naive);
    const fit::Fitted greedy = with(fit::Method::Greedy);
    const fit::Fitted joint = with(fit::Method::Joint);
    // The ceiling: 16 colours with no limit on runs.
    static const fit::DacColours dac;
    // Each pixel takes its nearest slot with no regard to its neighbours, which no block could
    // afford in general. The result is measured with the same Psnr function against the same
    // framed picture.
    const fit::Problem problem = fit::ProblemOf(f, ClearSprite());
    const fit::Slots all = fit::PlainPalette(problem, 16, dac);
    IndexedImage unlimited(PictureWidth, PictureHeight);
    Palette palette{};
    for (std::size_t i = 0; i < PictureSize; ++i) {
        unlimited.pixels[i] = static_cast<std::uint8_t>(fit::NearestSlot(all, problem.pixels[i]));
    }
    for (std::size_t k = 0; k < all.dac.size(); ++k) {
        // Slot k goes into palette entry k, the same number NearestSlot gave the pixels above.
        // Entries past the last slot stay zero.
        for (std::size_t c = 0; c < 3; ++c) palette[k * 3 + c] = all.dac[k][c];
    }
    const double ceiling = fit::Psnr(unlimited, palette, f.rgb);
    std::printf("%s: naive %.2f dB (%d colours), greedy %.2f dB, joint %.2f dB, unlimited runs %.2f dB\n",
                GetParam().name.c_str(), naive.psnr, naive.colours, greedy.psnr, joint.psnr, ceiling);
    EXPECT_GT(joint.psnr, greedy.psnr);
    // The size of the gap decides what is asked. With naive at 28 dB and a ceiling of 31, joint
    // must pass 30. With a ceiling of 30 the gap is only 2, so joint must pass 28 and also 29.9.
    if (ceiling >= naive.psnr + 2.5) {
        // The budget binds: the naive way drops colours the picture needs.
        EXPECT_GT(joint.psnr, naive.psnr + 2);
    } else {
        // Even unlimited runs gain little over the naive way: what is left to
        // win is in the palette. Within the budget the fitter must still do
        // as well as a plain quantiser's 16 colours with every run they need.
        EXPECT_GT(joint.psnr, naive.psnr);
        EXPECT_GT(joint.psnr, ceiling - 0.1);
    }
}

// The last argument turns each name into part of a test name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Baselines,
    ::testing::Values(Baseline{"coffee",
                               [] {
                                   return fit::FramePicture(fit::LoadImage((ArtFolder / "coffee.jpg").string()),
                                                            fit::Frame::Crop);
                               }},
                      // (The shipped scene is a screen and comes out exact every way.)
                      Baseline{"coffeeLetterboxed",
                               [] {
                                   // The photo is 600x400. At 320 wide that is 213 square pixels
                                   // high, or about 178 rows, so bars take up some 22 rows.
                                   return fit::FramePicture(fit::LoadImage((ArtFolder / "coffee.jpg").string()),
                                                            fit::Frame::Letterbox);
                               }},
                      Baseline{"photoLike1", [] { return PhotoLike(1); }},
                      Baseline{"photoLike2", [] { return PhotoLike(2); }},
                      Baseline{"photoLikeGrey", [] { return PhotoLike(3, true); }},
                      Baseline{"coffeeGrey",
                               [] {
                                   Framed f = fit::FramePicture(fit::LoadImage((ArtFolder / "coffee.jpg").string()),
                                                                fit::Frame::Crop);
                                   for (std::size_t i = 0; i < PictureSize; ++i) {
                                       // The weights 3, 6 and 1 add up to 10, so white stays at
                                       // 255 and the cast loses nothing. For example 200, 100, 50
                                       // gives 1250 / 10 = 125.
                                       const auto y = static_cast<std::uint8_t>(
                                           (f.rgb[i * 3] * 3 + f.rgb[i * 3 + 1] * 6 + f.rgb[i * 3 + 2]) / 10);
                                       f.rgb[i * 3] = f.rgb[i * 3 + 1] = f.rgb[i * 3 + 2] = y;
                                   }
                                   return f;
                               }}),
    [](const auto& info) { return info.param.name; });

TEST(Loss, ColoursAreNamedAsAPersonWould) {
    struct Case {
        Rgb c;
        const char* name;
    };
    // Some pairs differ mainly in brightness: brown and orange have nearly the same hue, about 30
    // and 33 degrees. The dark grey has slightly uneven channels, so a small tint must not count
    // as a colour.
    for (const Case& c :
         {Case{{140, 190, 240}, "light blue"}, Case{{40, 90, 250}, "blue"}, Case{{20, 20, 110}, "dark blue"},
          Case{{128, 128, 128}, "grey"}, Case{{60, 62, 58}, "dark grey"}, Case{{200, 200, 205}, "light grey"},
          Case{{0, 0, 0}, "black"}, Case{{255, 255, 255}, "white"}, Case{{210, 30, 30}, "red"},
          Case{{120, 70, 20}, "brown"}, Case{{240, 150, 40}, "orange"}, Case{{230, 220, 40}, "yellow"},
          Case{{40, 160, 60}, "green"}, Case{{40, 200, 210}, "cyan"}, Case{{130, 50, 200}, "purple"},
          Case{{230, 80, 180}, "pink"}}) {
        EXPECT_EQ(fit::ColourName(c.c[0], c.c[1], c.c[2]), c.name)
            << int{c.c[0]} << "," << int{c.c[1]} << "," << int{c.c[2]};
    }
}

TEST(Loss, TheWorstGroupOfTheSpriteIsNamed) {
    // Half the sprite white, half light blue; shown in greys only, the blue
    // is lost and the white is not.
    RgbaImage sprite = ClearSprite();
    // Only the first 400 pixels become opaque. The remainder keep the alpha of 0 from ClearSprite
    // and so are not among the 400 in the message.
    for (std::size_t i = 0; i < 400; ++i) {
        const Rgb c = i < 200 ? Rgb{255, 255, 255} : Rgb{140, 190, 240};
        std::copy(c.begin(), c.end(), sprite.pixels.begin() + static_cast<std::ptrdiff_t>(i * 4));
        sprite.pixels[i * 4 + 3] = 255;
    }
    // The result is put together by hand and not by FitArt, so the test knows exactly which colour
    // each pixel ended up with.
    fit::Fitted f;
    f.sprite = IndexedImage(SpriteWidth, SpriteHeight, TransparentIndex);
    f.palette[3] = f.palette[4] = f.palette[5] = 63;  // entry 1 white
    f.palette[6] = f.palette[7] = f.palette[8] = 44;  // entry 2 light grey
    // Matches the halves of the source sprite: white pixels get the white entry, light blue ones
    // the grey.
    for (std::size_t i = 0; i < 400; ++i) f.sprite.pixels[i] = i < 200 ? 1 : 2;
    const auto loss = fit::SpriteLossOf(f, sprite);
    ASSERT_TRUE(loss.has_value());
    // Level 44 widens to 178, or b2 in hex. From 140, 190, 240 the differences are 38, 12 and 62,
    // and the root of 1444 + 144 + 3844 is 73.7, told as 74.
    EXPECT_EQ(fit::Describe(*loss),
              "the sprite's light blue #8cbef0 (200 of 400 pixels) shows as light grey #b2b2b2, 74 away in 8-bit RGB");
    // In its own colour it is not.
    f.palette[6] = 35;
    f.palette[7] = 47;
    f.palette[8] = 59;
    // Levels 35, 47 and 59 widen to about 142, 190 and 239, some 2 away from the source, too
    // little to report.
    EXPECT_FALSE(fit::SpriteLossOf(f, sprite).has_value());
}

// --- dither --------------------------------------------------------------------

// The RMS distance between a picture's 8x8 block means and those of the
// fit: what is left of the banding once the eye averages the dither.
double BlockMeanError(const Framed& f, const fit::Fitted& out) {
    double sum = 0;
    std::size_t n = 0;
    // 320x200 divides evenly into 40 by 25 blocks, so every pixel is counted.
    for (std::size_t by = 0; by < PictureHeight / 8; ++by) {
        for (std::size_t bx = 0; bx < PictureWidth / 8; ++bx) {
            for (std::size_t c = 0; c < 3; ++c) {
                double want = 0;
                double got = 0;
                for (std::size_t y = by * 8; y < by * 8 + 8; ++y) {
                    for (std::size_t x = bx * 8; x < bx * 8 + 8; ++x) {
                        want += f.rgb[(y * PictureWidth + x) * 3 + c];
                        got += Shown(out, x, y)[c];
                    }
                }
                // The sums are subtracted before dividing by the 64 pixels, so errors of opposite
                // sign cancel. Where 100 is wanted and half the block shows 96 and half 104, the
                // difference is 0, though every pixel is off by 4.
                const double d = (got - want) / 64;
                sum += d * d;
                ++n;
            }
        }
    }
    return std::sqrt(sum / static_cast<double>(n));
}

TEST(Dither, ASmoothRampTakesTheUnusedPairsAndStopsBanding) {
    // Top to bottom, dark blue to light: 4 colours band it into stripes of
    // whole rows, in a few hundred pairs.
    const Framed f = FramedOf([](std::size_t, std::size_t y) {
        return Rgb{static_cast<std::uint8_t>(y / 4), static_cast<std::uint8_t>(40 + y / 2),
                   static_cast<std::uint8_t>(60 + y)};
    });
    fit::Options o;
    o.colours = 4;
    const fit::Fitted plain = fit::FitArt(f, ClearSprite(), o);
    // The options are otherwise unchanged, so whatever differs between the two fits comes from the
    // dither.
    o.dither = 100;
    const fit::Fitted dithered = fit::FitArt(f, ClearSprite(), o);
    ExpectAValidBlock(dithered);
    // The plain fit must leave most of the budget unused, or the dither would have no pairs to
    // spend and the next check would mean little.
    EXPECT_LT(plain.picturePairs, PairCount / 4);
    EXPECT_GT(dithered.picturePairs, 2 * plain.picturePairs);
    const double before = BlockMeanError(f, plain);
    const double after = BlockMeanError(f, dithered);
    std::printf("ramp: %zu pairs, block means %.2f off; dithered %zu pairs, %.2f off\n", plain.picturePairs, before,
                dithered.picturePairs, after);
    // Using more pairs is not enough by itself: the block means must come at least 40% closer to
    // the picture.
    EXPECT_LT(after, before * 0.6);
}

TEST(Dither, APhotoKeepsTheBudgetAndItsDetail) {
    const Framed f = fit::FramePicture(fit::LoadImage((ArtFolder / "coffee.jpg").string()), fit::Frame::Crop);
    const fit::Fitted plain = fit::FitArt(f, ClearSprite(), {});
    fit::Options o;
    o.dither = 100;
    const fit::Fitted dithered = fit::FitArt(f, ClearSprite(), o);
    ExpectAValidBlock(dithered);
    // Dithering may only choose other indexes. With the palette held equal, the PSNR checks below
    // compare the choice of pixels alone.
    EXPECT_EQ(dithered.palette, plain.palette);
    // A dither costs some PSNR for smoother shades, but not much.
    EXPECT_GT(dithered.psnr, plain.psnr - 1);
    // The strict bound also shows that the dither did something, since an unchanged picture would
    // score the same.
    EXPECT_LT(dithered.psnr, plain.psnr);
}

// --- the search ---------------------------------------------------------------

TEST(Search, TheSameArtGivesTheSameBlock) {
    // Nothing may depend on what ran before in the process.
    const Framed f = PhotoLike(4);
    // The first trailer is kept, then a different picture is fitted and thrown away. State left
    // behind by that second fit would show up as a difference in the third.
    const auto first = fit::TrailerOf(fit::FitArt(f, fit::ShippedSprite(), {}));
    (void)fit::FitArt(PhotoLike(5), ClearSprite(), {});
    EXPECT_EQ(fit::TrailerOf(fit::FitArt(f, fit::ShippedSprite(), {})), first);
}

TEST(Search, ProgressGoesUpToTheEndAndChangesNothing) {
    const Framed f = PhotoLike(3);
    // Run without and with a dither, so that progress is checked for both kinds of fit.
    for (const int dither : {0, 60}) {
        fit::Options o;
        o.dither = dither;
        // Made before the callback is set, as the reference that the observed fit must match byte
        // for byte.
        const auto quiet = fit::TrailerOf(fit::FitArt(f, fit::ShippedSprite(), o));
        std::vector<double> told;
        o.progress = [&](double fraction) { told.push_back(fraction); };
        EXPECT_EQ(fit::TrailerOf(fit::FitArt(f, fit::ShippedSprite(), o)), quiet) << dither;
        ASSERT_GT(told.size(), 20u) << dither;
        // Equal neighbours pass: progress may pause but not go back.
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << dither;
        EXPECT_GE(told.front(), 0);
        EXPECT_EQ(told.back(), 1);
        // Told along the way, not all at the end: halfway is passed before the
        // last tenth of the calls.
        const auto half = std::find_if(told.begin(), told.end(), [](double x) { return x >= 0.5; });
        // With 200 calls, the first value of 0.5 or more must come before call number 180,
        // counting from 0. The check on the last value guarantees that there is one to find.
        EXPECT_LT(half - told.begin(), static_cast<std::ptrdiff_t>(told.size() * 9 / 10)) << dither;
    }
}

TEST(Search, TheBudgetIsFoundFromAPriceOnEitherSide) {
    static const fit::DacColours dac;
    const fit::Problem problem = fit::ProblemOf(PhotoLike(1), ClearSprite());
    const fit::Slots slots = fit::PlainPalette(problem, 16, dac);
    fit::Planner planner(problem);
    // The shortfall allowed below the budget, about 0.4% of it.
    const std::size_t close = PairCount / 256;
    double found = 1e-3;
    // The price goes in as a starting guess and comes back as the one settled on, and the loop
    // below measures its guesses against that.
    planner.WithinBudget(slots, PairCount, found, close);
    // Guesses below the price (one doubling or several) and above it.
    for (const double guess : {found / 1.5, found / 10, found * 1.5, found * 10}) {
        // A copy, because the call overwrites it and the messages still need the original guess.
        double price = guess;
        const fit::Plan plan = planner.WithinBudget(slots, PairCount, price, close);
        EXPECT_LE(plan.pairs, PairCount) << guess;
        // The slack is added to the plan's side, which avoids an unsigned subtraction.
        EXPECT_GE(plan.pairs + close, PairCount) << guess;
        // Even a guess ten times off must end within 5% of the first price, so the answer hardly
        // depends on where the search starts.
        EXPECT_NEAR(price / found, 1, 0.05) << guess;
    }
}

TEST(Search, ASmallPatchUnlikeTheRestKeepsItsColour) {
    // A grey ramp wants every colour; a 12x12 red patch is 0.2% of the
    // pixels, but shown in any grey it is the largest error there is.
    const Framed f = FramedOf([](std::size_t x, std::size_t y) {
        if (x >= 200 && x < 212 && y >= 50 && y < 62) return Rgb{220, 30, 30};
        // x + y reaches 319 + 199 = 518, so the diagonal ramp runs from 0 to 255.
        const auto v = static_cast<std::uint8_t>((x + y) * 255 / 518);
        return Rgb{v, v, v};
    });
    const fit::Fitted out = fit::FitArt(f, ClearSprite(), {});
    ExpectAValidBlock(out);
    // A pixel well inside the patch. The closest grey, about 93, would be some 155 away, while the
    // tolerance of 8 is about two DAC steps, so only an entry given to the red can pass.
    const Rgb c = Shown(out, 205, 55);
    EXPECT_NEAR(c[0], 220, 8);
    EXPECT_NEAR(c[1], 30, 8);
    EXPECT_NEAR(c[2], 30, 8);
}

}  // namespace
}  // namespace zelmot
