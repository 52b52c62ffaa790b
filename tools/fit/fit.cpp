// The fitter as a whole: the problem from the framed art, one of the three
// ways to choose the runs, and the block that comes out.
#include "fit/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "fit/stages.h"

namespace zelmot::fit {
namespace {

// A sprite pixel counts as much as a picture pixel. Four saucers circle,
// but counting them four times took picture colours for a grey saucer and
// cost the picture more than the saucer gained.
constexpr double SpriteWeight = 1;

// The picture's pixels each in the nearest colour; bars black.
std::vector<std::uint8_t> Remap(const Problem& p, const Slots& slots) {
    // Slot 0 is the black background, so locked pixels get it without a search, whatever colour
    // the source has under the bars.
    std::vector<std::uint8_t> slot(p.pixels.size());
    for (std::size_t i = 0; i < slot.size(); ++i) {
        slot[i] = p.locked[i] != 0 ? 0 : static_cast<std::uint8_t>(NearestSlot(slots, p.pixels[i]));
    }
    return slot;
}

}  // namespace

// Only sprite pixels with some alpha are kept, packed in reading order without their positions.
// FitArt later walks them with a running counter, so both must skip the same pixels. An empty
// RgbaImage gives a problem of the picture alone.
Problem ProblemOf(const Framed& picture, const RgbaImage& sprite) {
    Problem p;
    p.pixels.reserve(trailer::PictureSize);
    for (std::size_t i = 0; i < trailer::PictureSize; ++i) {
        p.pixels.push_back(ColourOf(picture.rgb[i * 3], picture.rgb[i * 3 + 1], picture.rgb[i * 3 + 2]));
    }
    p.locked = picture.bar;
    for (std::size_t i = 0; i < sprite.width * sprite.height; ++i) {
        const std::uint8_t* c = &sprite.pixels[i * 4];
        if (c[3] != 0) p.sprite.push_back(ColourOf(c[0], c[1], c[2]));
    }
    p.spriteWeight = SpriteWeight;
    return p;
}

Fitted FitArt(const Framed& picture, const RgbaImage& sprite, const Options& options) {
    if (options.colours < 1 || options.colours > 16) {
        throw AssetError("--colours must be 1 to 16, not " + std::to_string(options.colours));
    }
    if (options.dither < 0 || options.dither > 100) {
        throw AssetError("--dither must be 0 to 100, not " + std::to_string(options.dither));
    }
    // Only the joint branch below reads options.dither, so the other methods would drop the
    // setting without a word.
    if (options.dither != 0 && options.method != Method::Joint) {
        throw AssetError("--dither goes with the joint fit only, not with --method greedy or naive");
    }
    // The loops below index sprite.pixels by positions in the 70x20 block, so a sprite of another
    // size would be read at the wrong places or past its end.
    if (sprite.width != trailer::SpriteWidth || sprite.height != trailer::SpriteHeight) {
        throw AssetError("sprite must be framed to 70x20 first");
    }
    // Static because the table holds 64 * 64 * 64 = 262144 colours; it is built on the first call
    // and shared by later ones.
    static const DacColours dac;
    const Problem problem = ProblemOf(picture, sprite);
    const std::size_t budget = trailer::PairCount;
    Slots slots;
    Plan plan;
    switch (options.method) {
        case Method::Joint:
            plan = JointFit(problem, options.colours, slots, budget, dac, options.progress);
            if (options.dither > 0) {
                // The palette stays; the runs are chosen again for the dither.
                const Problem asked = Dithered(problem, slots, plan, options.dither / 100.0);
                // The dithered copy drives only this second choice of runs. A strength of 30
                // percent goes in as 0.3, and the plan found for the undithered pixels tells
                // Dithered where the long runs lie.
                Planner planner(asked);
                double price = 1e-3;
                plan = planner.WithinBudget(slots, budget, price, budget / 256);
                SpendLeftover(asked, slots, plan, budget);
            }
            break;
        case Method::Greedy: {
            // The picture's own 16 colours, as a plain quantiser would choose.
            const Problem alone = ProblemOf(picture, RgbaImage{});
            // The palette is drawn from the picture without the sprite, but the runs are merged
            // for the full problem. The sprite takes whatever entries come nearest, further down.
            slots = PlainPalette(alone, options.colours, dac);
            plan = GreedyMerge(problem, slots, Remap(problem, slots), budget);
            break;
        }
        case Method::Naive: {
            const Problem alone = ProblemOf(picture, RgbaImage{});
            // Tries the largest palette first and stops at the first whose unmerged runs fit the
            // budget. Slots and plan are replaced together on each turn, so after the break they
            // belong to the same palette.
            for (int k = options.colours; k >= 1; --k) {
                slots = PlainPalette(alone, k, dac);
                plan = RunsOf(problem, slots, Remap(problem, slots));
                if (plan.pairs <= budget) break;
            }
            break;
        }
    }

    if (options.progress) options.progress(1);

    Fitted out;
    // The palette is stored in DAC levels, not 8-bit ones, which is why its readers below pass
    // entries through DacTo8Bit.
    for (std::size_t k = 0; k < slots.dac.size(); ++k) {
        for (std::size_t c = 0; c < 3; ++c) out.palette[k * 3 + c] = slots.dac[k][c];
    }
    out.sprite = IndexedImage(trailer::SpriteWidth, trailer::SpriteHeight);
    std::size_t opaque = 0;
    for (std::size_t i = 0; i < out.sprite.pixels.size(); ++i) {
        // The counter moves on for opaque pixels only, which keeps it in step with the packed list
        // ProblemOf made under the same alpha test.
        out.sprite.pixels[i] = sprite.pixels[i * 4 + 3] == 0
                                   ? trailer::TransparentIndex
                                   : static_cast<std::uint8_t>(NearestSlot(slots, problem.sprite[opaque++]));
    }
    for (const Segment& s : plan.segments) {
        // A pair stores its length less one, and a segment longer than MaxRun is cut into several
        // pairs of the same slot. A segment of MaxRun + 5 pixels gives stored lengths MaxRun - 1
        // and 4.
        for (std::uint32_t left = s.length; left > 0;) {
            const std::uint32_t n = left < trailer::MaxRun ? left : trailer::MaxRun;
            out.pairs.push_back({static_cast<std::uint8_t>(n - 1), s.slot});
            left -= n;
        }
    }
    out.pairs = PadStream(std::move(out.pairs));

    // The block is assembled and decoded again, so the picture and the figures below describe what
    // the stream really shows, not what the plan intended. The sprite, pairs and palette must be
    // final by now.
    const Unpacked u = ReadTrailer(TrailerOf(out));
    out.picture = u.picture;
    out.picturePairs = u.stats.picturePairs;
    out.pixels = u.stats.pixels;
    std::array<bool, 256> used{};
    // Picture and sprite mark the same table, so an entry both use counts once. Entry 0 and
    // whatever lies above 16 are left out of the total.
    for (std::size_t k = 1; k < 256; ++k) used[k] = u.stats.indexCounts[k] != 0;
    for (std::uint8_t v : out.sprite.pixels) used[v] = true;
    for (std::size_t k = 1; k <= 16; ++k) out.colours += used[k] ? 1 : 0;
    out.psnr = Psnr(out.picture, out.palette, picture.rgb);
    {
        // Gathers the opaque sprite pixels side by side with their source RGB, as Psnr matches the
        // two by position. The 1x0 size does not matter, for Psnr looks only at the pixel list.
        IndexedImage shown(1, 0);
        std::vector<std::uint8_t> own;
        for (std::size_t i = 0; i < out.sprite.pixels.size(); ++i) {
            if (sprite.pixels[i * 4 + 3] == 0) continue;
            shown.pixels.push_back(out.sprite.pixels[i]);
            own.insert(own.end(), sprite.pixels.begin() + static_cast<std::ptrdiff_t>(i * 4),
                       sprite.pixels.begin() + static_cast<std::ptrdiff_t>(i * 4 + 3));
        }
        // With no opaque pixel the mean would be 0 / 0, so the figure for an exact match stands
        // in.
        out.spritePsnr = shown.pixels.empty() ? 99 : Psnr(shown, out.palette, own);
    }
    return out;
}

std::optional<SpriteLoss> SpriteLossOf(const Fitted& fitted, const RgbaImage& sprite) {
    struct Group {
        std::size_t pixels = 0;
        double own[3] = {0, 0, 0};
        double squares = 0;  // of the distances
        std::array<std::size_t, 256> shown{};
    };
    // Ordered by name, so the result does not depend on hashing: of two groups equally far off,
    // the alphabetically first stays, since a later one must be strictly farther.
    std::map<std::string, Group> groups;
    std::size_t opaque = 0;
    for (std::size_t i = 0; i < fitted.sprite.pixels.size() && i * 4 + 3 < sprite.pixels.size(); ++i) {
        const std::uint8_t* c = &sprite.pixels[i * 4];
        const std::uint8_t v = fitted.sprite.pixels[i];
        if (c[3] == 0 || v == trailer::TransparentIndex) continue;
        ++opaque;
        Group& g = groups[ColourName(c[0], c[1], c[2])];
        ++g.pixels;
        ++g.shown[v];
        for (std::size_t k = 0; k < 3; ++k) {
            g.own[k] += c[k];
            const double d = static_cast<double>(DacTo8Bit(fitted.palette[v * 3u + k])) - c[k];
            g.squares += d * d;
        }
    }
    std::optional<SpriteLoss> worst;
    // For 780 opaque pixels a group needs 780 / 50 = 15; for 200 the quotient is 4 and the floor
    // of 8 applies.
    const std::size_t least = std::max<std::size_t>(8, opaque / 50);
    for (const auto& [name, g] : groups) {
        if (g.pixels < least) continue;
        // This is the root of the mean square, so a few badly shown pixels weigh more than in a
        // plain mean: two pixels 30 and 50 away give about 41.2, over the limit of 40, where the
        // plain mean would be exactly 40.
        const double distance = std::sqrt(g.squares / static_cast<double>(g.pixels));
        if (distance <= FarFromOwn || (worst && distance <= worst->distance)) continue;
        SpriteLoss loss;
        loss.name = name;
        for (std::size_t k = 0; k < 3; ++k) {
            loss.own[k] = static_cast<std::uint8_t>(std::lround(g.own[k] / static_cast<double>(g.pixels)));
        }
        // The commonest entry is reported rather than an average, so the colour named is one the
        // palette holds. On a tie the lowest index wins.
        const auto most = static_cast<std::size_t>(std::max_element(g.shown.begin(), g.shown.end()) - g.shown.begin());
        for (std::size_t k = 0; k < 3; ++k) loss.shown[k] = DacTo8Bit(fitted.palette[most * 3 + k]);
        loss.shownName = ColourName(loss.shown[0], loss.shown[1], loss.shown[2]);
        loss.pixels = g.pixels;
        loss.of = opaque;
        loss.distance = distance;
        worst = loss;
    }
    return worst;
}

std::string Describe(const SpriteLoss& loss) {
    auto hex = [](const std::array<std::uint8_t, 3>& c) {
        // Room for '#', six hex digits and the closing null.
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
        return std::string(text);
    };
    return "the sprite's " + loss.name + " " + hex(loss.own) + " (" + std::to_string(loss.pixels) + " of " +
           std::to_string(loss.of) + " pixels) shows as " + loss.shownName + " " + hex(loss.shown) + ", " +
           std::to_string(static_cast<int>(std::lround(loss.distance))) + " away in 8-bit RGB";
}

// Reads only the sprite, pairs and palette, which lets FitArt call it before the other fields are
// filled.
std::vector<std::uint8_t> TrailerOf(const Fitted& fitted) {
    return AssembleTrailer(fitted.sprite, fitted.pairs, fitted.palette);
}

// Needs at least one pixel, and three bytes of rgb for each, in the same order. The palette is
// widened to 8 bits first so both sides are on one scale.
double Psnr(const IndexedImage& picture, const Palette& palette, std::span<const std::uint8_t> rgb) {
    double sum = 0;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            const double d = static_cast<double>(DacTo8Bit(palette[picture.pixels[i] * 3u + c])) - rgb[i * 3 + c];
            sum += d * d;
        }
    }
    // The mean is over components, not pixels. If every component is off by 5, mse is 25 and the
    // result 10 * log10(65025 / 25), about 34.2 dB.
    const double mse = sum / static_cast<double>(picture.pixels.size() * 3);
    if (mse == 0) return 99;  // exact; shown as a large finite figure
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace zelmot::fit
