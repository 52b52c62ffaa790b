// zelmot-drawart: paints the intro's artwork. Everything is procedural with
// fixed seeds, so running it again gives the same PNG files byte for byte.
//
//   zelmot-drawart ART_DIR [DOCS_DIR]
//
// ART_DIR receives picture.png and sprite.png (palette PNGs, the format the
// build packs); DOCS_DIR, if given, receives enlarged RGB previews.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assetlib/png_io.h"
#include "start/tool_main.h"
#include "assetlib/trailer_codec.h"

namespace {

using namespace zelmot;
using trailer::PictureHeight;
using trailer::PictureWidth;

constexpr int W = static_cast<int>(PictureWidth);
constexpr int H = static_cast<int>(PictureHeight);

// --- randomness -----------------------------------------------------------

// SplitMix64: tiny, and the same sequence everywhere (unlike the standard
// distributions).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

private:
    std::uint64_t state_;
};

std::uint32_t Hash2(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

double HashUnit(int x, int y, std::uint32_t seed) { return static_cast<double>(Hash2(x, y, seed)) / 4294967296.0; }

double ValueNoise(double x, double y, std::uint32_t seed) {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const double tx = x - fx;
    const double ty = y - fy;
    const double sx = tx * tx * (3 - 2 * tx);
    const double sy = ty * ty * (3 - 2 * ty);
    const double a = HashUnit(ix, iy, seed);
    const double b = HashUnit(ix + 1, iy, seed);
    const double c = HashUnit(ix, iy + 1, seed);
    const double d = HashUnit(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Sum of octaves, roughly in [-0.5, 0.5].
double Fbm(double x, double y, std::uint32_t seed, int octaves) {
    double sum = 0;
    double amp = 0.5;
    double norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * (ValueNoise(x, y, seed + static_cast<std::uint32_t>(i) * 101u) - 0.5);
        norm += amp;
        x *= 2.03;
        y *= 2.03;
        amp *= 0.5;
    }
    return sum / norm;
}

// --- silhouettes ----------------------------------------------------------

// A coverage mask painted at a finer grid and averaged down, which gives
// the tree edges their partly covered pixels.
class Mask {
public:
    static constexpr int Scale = 4;
    Mask() : fine_(static_cast<std::size_t>(W * Scale) * H * Scale, 0) {}

    // Disc in picture coordinates (pixel centres at .5).
    void Disc(double cx, double cy, double r) {
        const double s = Scale;
        const int x0 = std::max(0, static_cast<int>(std::floor((cx - r) * s)));
        const int x1 = std::min(W * Scale - 1, static_cast<int>(std::ceil((cx + r) * s)));
        const int y0 = std::max(0, static_cast<int>(std::floor((cy - r) * s)));
        const int y1 = std::min(H * Scale - 1, static_cast<int>(std::ceil((cy + r) * s)));
        const double r2 = r * r * s * s;
        for (int y = y0; y <= y1; ++y) {
            const double dy = y + 0.5 - cy * s;
            for (int x = x0; x <= x1; ++x) {
                const double dx = x + 0.5 - cx * s;
                if (dx * dx + dy * dy <= r2) fine_[static_cast<std::size_t>(y) * W * Scale + x] = 1;
            }
        }
    }

    // Horizontal span [xa, xb] on picture row band [y, y + h).
    void Span(double xa, double xb, double y, double h) {
        const int x0 = std::max(0, static_cast<int>(std::floor(xa * Scale)));
        const int x1 = std::min(W * Scale - 1, static_cast<int>(std::ceil(xb * Scale)));
        const int y0 = std::max(0, static_cast<int>(std::floor(y * Scale)));
        const int y1 = std::min(H * Scale - 1, static_cast<int>(std::ceil((y + h) * Scale)) - 1);
        for (int yy = y0; yy <= y1; ++yy) {
            for (int x = x0; x <= x1; ++x) fine_[static_cast<std::size_t>(yy) * W * Scale + x] = 1;
        }
    }

    std::vector<double> Coverage() const {
        std::vector<double> out(static_cast<std::size_t>(W) * H, 0);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                int n = 0;
                for (int sy = 0; sy < Scale; ++sy) {
                    for (int sx = 0; sx < Scale; ++sx) {
                        n += fine_[static_cast<std::size_t>(y * Scale + sy) * W * Scale + x * Scale + sx];
                    }
                }
                out[static_cast<std::size_t>(y) * W + x] = n / double(Scale * Scale);
            }
        }
        return out;
    }

private:
    std::vector<std::uint8_t> fine_;
};

struct SpruceShape {
    double x;       // trunk axis
    double top;     // tip row
    double base;    // row where the crown is widest (may lie below the frame)
    double width;   // half-width of the crown at the base
    double detail;  // 1 for near trees; less for far ones (fewer, fuller tufts)
};

// A spruce: a thin spire, then whorls of drooping branches whose needles
// hang in tufts below them. The crown is filled near the trunk so that only
// the outer branches let the sky through.
void PaintSpruce(Mask& m, const SpruceShape& t, Rng& rng) {
    const double height = t.base - t.top;
    const auto seed = static_cast<std::uint32_t>(rng.Next());
    const double lean = rng.Range(-0.03, 0.03);
    // The axis wanders a little, most near the tip.
    auto axis = [&](double y) {
        const double f = (y - t.top) / height;
        return t.x + lean * (y - t.top) + (1.2 - f) * 1.4 * Fbm(y / 9.0, 0.5, seed, 2);
    };
    // Spire.
    for (double y = t.top; y < t.top + height * 0.08; y += 0.25) {
        const double f = (y - t.top) / height;
        m.Disc(axis(y) + rng.Range(-0.15, 0.15), y, 0.35 + f * 6.0);
    }
    for (double y = t.top + height * 0.05; y < t.base + 20; y += 0.5) m.Disc(axis(y), y, 0.5);

    double y = t.top + height * 0.04;
    while (y < t.base + 20) {
        const double f = std::clamp((y - t.top) / height, 0.0, 1.3);
        // Branch reach swells and shrinks along the trunk, so the outline has
        // clumps and notches instead of a straight cone edge.
        const double clump = 0.7 + 0.75 * ValueNoise(y / 5.5, 1.5, seed + 1);
        const double half = t.width * std::pow(f, 0.95) * clump;
        const double spacing = 1.6 + 3.8 * f * rng.Range(0.75, 1.25);
        const double ax = axis(y);
        const double core = half * 0.38;
        m.Span(ax - core, ax + core, y, spacing + 0.6);
        for (int side = -1; side <= 1; side += 2) {
            if (f > 0.2 && rng.Uniform() < 0.08) continue;  // a broken-off branch
            const int branches = f < 0.25 ? 1 : (rng.Uniform() < 0.5 ? 1 : 2);
            for (int b = 0; b < branches; ++b) {
                const double sideClump = 0.8 + 0.4 * ValueNoise(y / 4.0, side * 3.0, seed + 2);
                const double len = half * sideClump * rng.Range(0.7, 1.15) * (b == 0 ? 1.0 : 0.75);
                const double droop = len * rng.Range(0.1, 0.38);
                const double y0 = y + rng.Range(-0.5, 0.8) + b * spacing * 0.45;
                const int steps = std::max(3, static_cast<int>(len * 2));
                for (int i = 0; i <= steps; ++i) {
                    const double u = i / double(steps);
                    const double bx = ax + side * len * u;
                    // Sagging in the middle, the tip lifting a little again.
                    const double by = y0 + droop * (1.6 * u * u - 0.6 * u * u * u) + rng.Range(-0.3, 0.3);
                    const double r = (0.4 + 1.1 * (1 - u)) * (0.6 + 0.5 * f) * (1.2 - 0.2 * t.detail);
                    m.Disc(bx, by, r);
                    // Needle tufts hanging below the branch, sparser and smaller at
                    // the tip; far trees get fuller ones.
                    if (rng.Uniform() < 0.55 + 0.3 * (1 - t.detail)) {
                        const double tr = rng.Range(0.5, 1.3) * (1.1 - 0.5 * u) * (0.7 + 0.5 * f);
                        m.Disc(bx + rng.Range(-0.8, 0.8), by + rng.Range(0.4, 1.6 + 2.2 * f), tr);
                    }
                    // Side shoots angled down and out, which fray the branch ends.
                    if (t.detail > 0.5 && u > 0.3 && rng.Uniform() < 0.22) {
                        const double shoot = rng.Range(1.5, 2.5 + 3.0 * f);
                        const double slope = rng.Range(0.4, 1.1);
                        for (double k = 0; k < shoot; k += 0.5) {
                            m.Disc(bx + side * k * 0.8, by + k * slope, 0.42);
                        }
                    }
                }
                // A few twigs reaching up from the branch tip.
                if (rng.Uniform() < 0.5 * t.detail) {
                    const double tx = ax + side * len * rng.Range(0.8, 1.0);
                    const double ty = y0 + droop * 0.8;
                    for (int k = 0; k < 3; ++k) m.Disc(tx + side * k * 0.4, ty - k * 0.6, 0.35);
                }
            }
        }
        y += spacing;
    }
}

// --- the picture ----------------------------------------------------------

// Grey of palette index i, as a fraction of full intensity.
double GreyOf(int i) { return std::floor(i * 17 / 4.0) / 63.0; }

// Continuous brightness of the scene, 1 = white.
std::vector<double> PaintScene() {
    std::vector<double> sky(static_cast<std::size_t>(W) * H);
    // The glow: a sun low behind the forest on the left, seen through haze.
    // Noise warps the falloff so the grey levels follow cloud shapes rather
    // than circles.
    const double cx = 122;
    const double cy = 150;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const double dx = (x + 0.5 - cx) / 230.0;
            const double dy = (y + 0.5 - cy) / 190.0;
            const double warp = 0.24 * Fbm(x / 80.0, y / 22.0, 11, 4);
            const double d = std::max(0.0, std::sqrt(dx * dx + dy * dy) + warp);
            double v = 1.22 - 0.47 * std::pow(d, 1.25);
            // Thin cloud streaks, stronger away from the sun.
            const double streak = Fbm(x / 110.0, y / 9.0, 7, 4);
            v += (0.03 + 0.1 * std::min(1.0, d)) * streak;
            sky[static_cast<std::size_t>(y) * W + x] = v;
        }
    }

    // Far forest: a hazy row of small spruces on a ridge.
    Mask far;
    Rng farRng(0xFA7);
    for (double x = -6; x < 232; x += farRng.Range(6, 19)) {
        const double ridge = 184 - 10 * Fbm(x / 60.0, 0, 23, 2);
        const double h = farRng.Range(22, 52) * (1.0 - 0.3 * std::clamp((x - 150) / 100, 0.0, 1.0));
        SpruceShape t{x, ridge - h, ridge + 5, h * farRng.Range(0.24, 0.34), 0.4};
        PaintSpruce(far, t, farRng);
    }
    for (double x = -2; x < 262; x += 0.8) {
        const double top = 184 - 10 * Fbm(x / 60.0, 0, 23, 2) + 2 * Fbm(x / 4.0, 0, 29, 2);
        far.Disc(x, top, farRng.Range(0.8, 2.0));
        far.Span(x - 0.5, x + 0.5, top, 30);
    }

    // Near forest along the bottom left.
    Mask near;
    Rng nearRng(0x5EED);
    // Uneven spacing and heights: clumps of old trees, a few young ones.
    const SpruceShape nearTrees[] = {
        {6, 96, 216, 30, 1},   {27, 124, 214, 21, 1},  {46, 108, 222, 27, 1},  {68, 142, 214, 16, 1},
        {91, 126, 218, 22, 1}, {108, 152, 212, 14, 1}, {124, 166, 212, 11, 1}, {146, 170, 210, 10, 1},
        {161, 180, 208, 7, 1}, {188, 184, 206, 5, 1},  {214, 188, 206, 4, 1},
    };
    for (const SpruceShape& t : nearTrees) PaintSpruce(near, t, nearRng);
    // Undergrowth: a ragged dark bank along the whole bottom edge, highest
    // under the forest.
    for (double x = -2; x < 322; x += 0.7) {
        const double top = 190 + 6 * std::clamp((x - 110) / 70, 0.0, 1.0) + 3.5 * Fbm(x / 7.0, 0, 41, 3) -
                           2 * std::clamp((x - 250) / 40, 0.0, 1.0);
        near.Disc(x, top + 2.5, nearRng.Range(1.0, 2.6));
        near.Span(x - 0.5, x + 0.5, top + 2.5, 20);
    }

    // The tall spruce on the right edge, its tip near the top of the frame.
    Mask right;
    Rng rightRng(0x7A11);
    PaintSpruce(right, {301, 3, 236, 62, 1}, rightRng);

    const std::vector<double> farCov = far.Coverage();
    const std::vector<double> nearCov = near.Coverage();
    const std::vector<double> rightCov = right.Coverage();

    // Glow bleeding over the silhouette edges: the tree tone lightens where
    // the surrounding sky is bright and the tree is thin.
    auto blur = [](const std::vector<double>& in, int radius) {
        std::vector<double> tmp(in.size());
        std::vector<double> out(in.size());
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                double s = 0;
                int n = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int xx = std::clamp(x + k, 0, W - 1);
                    s += in[static_cast<std::size_t>(y) * W + xx];
                    ++n;
                }
                tmp[static_cast<std::size_t>(y) * W + x] = s / n;
            }
        }
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                double s = 0;
                int n = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int yy = std::clamp(y + k, 0, H - 1);
                    s += tmp[static_cast<std::size_t>(yy) * W + x];
                    ++n;
                }
                out[static_cast<std::size_t>(y) * W + x] = s / n;
            }
        }
        return out;
    };
    std::vector<double> solid(sky.size());
    for (std::size_t i = 0; i < solid.size(); ++i) solid[i] = std::max(nearCov[i], rightCov[i]);
    const std::vector<double> soft = blur(blur(solid, 3), 3);

    std::vector<double> scene(sky.size());
    for (std::size_t i = 0; i < scene.size(); ++i) {
        const double s = sky[i];
        const double glow = std::clamp(s, 0.0, 1.1);
        // Far trees sit in the haze, lighter where the glow is strongest.
        const double farTone = 0.34 + 0.22 * std::clamp(glow - 0.8, 0.0, 0.3) / 0.3;
        double v = s * (1 - farCov[i]) + farTone * farCov[i];
        const double rim = std::clamp(1.0 - soft[i], 0.0, 1.0);
        // A faint texture of lit needles keeps the dark masses from being flat.
        const int px = static_cast<int>(i % W);
        const int py = static_cast<int>(i / W);
        const double needles = std::max(0.0, Fbm(px / 3.0, py / 2.0, 53, 2) + 0.03);
        const double nearTone = 0.1 + 0.3 * needles + 0.30 * rim * rim * glow;
        v = v * (1 - solid[i]) + nearTone * solid[i];
        scene[i] = v;
    }
    return scene;
}

// Quantises to indices 2-15. Between two neighbouring greys the pixel is
// dithered only within a band around the midpoint; `sharpness` narrows that
// band, trading grain for fewer runs.
IndexedImage Quantise(const std::vector<double>& scene, double sharpness) {
    IndexedImage img(PictureWidth, PictureHeight);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const double v = scene[static_cast<std::size_t>(y) * W + x];
            int i = 2;
            while (i < 15 && GreyOf(i + 1) <= v) ++i;
            int out = i;
            if (i < 15) {
                const double f = std::clamp((v - GreyOf(i)) / (GreyOf(i + 1) - GreyOf(i)), 0.0, 1.0);
                const double g = std::clamp((f - 0.5) * sharpness + 0.5, 0.0, 1.0);
                // Grain: mostly per pixel, with a little clumping like film.
                const double t = 0.75 * HashUnit(x, y, 3) + 0.25 * ValueNoise(x / 2.3, y / 2.3, 5);
                if (g > t) out = i + 1;
            }
            img.At(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = static_cast<std::uint8_t>(out);
        }
    }
    return img;
}

// Runs the encoder will need, long ones counted once: the search below
// only trades grain for runs; run lengths are checked on the result.
std::size_t CountRuns(const IndexedImage& img) {
    std::size_t runs = 0;
    for (std::size_t y = 0; y < img.height; ++y) {
        for (std::size_t x = 0; x < img.width; ++x) {
            if (x == 0 || img.At(x, y) != img.At(x - 1, y)) ++runs;
        }
    }
    return runs;
}

// The softest dither that still leaves the stream a little room.
IndexedImage DrawPicture(std::size_t& pairsUsed, double& sharpnessUsed) {
    const std::vector<double> scene = PaintScene();
    const std::size_t budget = trailer::PairCount - 40;
    double lo = 1.0;   // softest
    double hi = 64.0;  // hardest
    for (int iter = 0; iter < 30; ++iter) {
        const double mid = std::sqrt(lo * hi);
        if (CountRuns(Quantise(scene, mid)) <= budget) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    IndexedImage img = Quantise(scene, hi);
    pairsUsed = EncodePicture(img).size();
    sharpnessUsed = hi;
    return img;
}

// --- the sprite -----------------------------------------------------------

// A saucer seen from the side: glass dome on a dark collar, a metal upper
// hull, a rim with lights, a dark lower hull and a glowing engine pod.
IndexedImage DrawSprite() {
    constexpr int SW = static_cast<int>(trailer::SpriteWidth);
    constexpr int SH = static_cast<int>(trailer::SpriteHeight);
    constexpr int S = 4;  // samples per pixel side
    IndexedImage img(trailer::SpriteWidth, trailer::SpriteHeight, trailer::TransparentIndex);
    const double cx = 33.5;  // the hull spans columns 0-66
    const double rimTop = 11.0;
    const double rimBottom = 12.7;

    enum Part { None, Dome, Collar, Upper, Rim, Lower, Pod };
    struct Hit {
        Part part = None;
        double nx = 0, ny = 0, nz = 1;
    };
    auto hit = [&](double x, double y) {
        Hit h;
        auto ellipse = [&](double ex, double ey, double a, double b) {
            const double u = (x - ex) / a;
            const double v = (y - ey) / b;
            const double r2 = u * u + v * v;
            if (r2 > 1) return false;
            h.nx = u;
            h.ny = v;
            h.nz = std::sqrt(1 - r2);
            return true;
        };
        if (y < 7.8 && ellipse(cx, 8.9, 10.2, 8.9)) {
            h.part = Dome;
        } else if (y >= 7.8 && y < 8.9 && std::abs(x - cx) <= 11.6) {
            h.part = Collar;
        } else if (y < rimTop && ellipse(cx, rimTop + 0.3, 33.6, 4.0)) {
            h.part = Upper;
        } else if (y >= rimTop && y < rimBottom && std::abs(x - cx) <= 33.5) {
            h.part = Rim;
            h.nx = (x - cx) / 33.5;
            h.ny = 0;
            h.nz = std::sqrt(std::max(0.0, 1 - h.nx * h.nx));
        } else if (y >= rimBottom && ellipse(cx, rimBottom, 26.5, 4.6)) {
            h.part = Lower;
        } else if (y >= rimBottom && ellipse(cx, 16.6, 7.6, 3.5)) {
            h.part = Pod;
        }
        return h;
    };
    // Light from the upper left and in front.
    const double lx = -0.45, ly = -0.65, lz = 0.6;
    const double ln = std::sqrt(lx * lx + ly * ly + lz * lz);

    for (int py = 0; py < SH; ++py) {
        for (int px = 0; px < SW; ++px) {
            int covered = 0;
            Hit first;
            for (int sy = 0; sy < S; ++sy) {
                for (int sx = 0; sx < S; ++sx) {
                    const Hit h = hit(px + (sx + 0.5) / S, py + (sy + 0.5) / S);
                    if (h.part == None) continue;
                    if (covered++ == 0) first = h;
                }
            }
            if (covered * 2 < S * S) continue;
            Hit h = hit(px + 0.5, py + 0.5);
            if (h.part == None) h = first;
            const double lambert = std::max(0.0, (h.nx * lx + h.ny * ly + h.nz * lz) / ln);
            const double shine = std::pow(lambert, 12.0);
            int index = 0;
            switch (h.part) {
                case Dome:  // glass: a soft body and a hot spot
                    index = 10 + static_cast<int>(std::lround(3.0 * lambert + 2.0 * shine));
                    break;
                case Collar: index = 7; break;
                case Upper:  // brushed metal, bright along the top
                    index = 8 + static_cast<int>(std::lround(4.5 * lambert + 1.5 * shine));
                    break;
                case Rim:  // with a light every seven pixels
                    index = (px % 7 == 3) ? 15 : 9 + static_cast<int>(std::lround(3.0 * lambert));
                    break;
                case Lower:  // in its own shadow; a faint sheen just under the rim
                    index = 4 + static_cast<int>(std::lround(2.0 * lambert * (py < 14 ? 1.5 : 1.0)));
                    break;
                case Pod: {
                    const double glow = std::abs(px + 0.5 - cx) / 7.6;
                    index = py >= SH - 2 && glow < 0.6 ? (glow < 0.3 ? 15 : 13) : 6;
                    break;
                }
                case None: break;
            }
            img.At(static_cast<std::size_t>(px),
                   static_cast<std::size_t>(py)) = static_cast<std::uint8_t>(std::clamp(index, 4, 15));
        }
    }
    return img;
}

// --- previews -------------------------------------------------------------

void WritePreview(const std::string& path, const IndexedImage& img, const Palette& pal, std::size_t scale,
                  bool checker) {
    const std::size_t w = img.width * scale;
    const std::size_t h = img.height * scale;
    std::vector<std::uint8_t> rgb(w * h * 3);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t k = img.At(x / scale, y / scale);
            std::uint8_t* out = &rgb[(y * w + x) * 3];
            if (checker && k == trailer::TransparentIndex) {
                const std::uint8_t c = ((x / 4 + y / 4) % 2) ? 0x5a : 0x78;  // transparency checks
                out[0] = c;
                out[1] = c;
                out[2] = static_cast<std::uint8_t>(c + 0x28);
                continue;
            }
            for (int c = 0; c < 3; ++c) out[c] = DacTo8Bit(pal[k * 3u + static_cast<unsigned>(c)]);
        }
    }
    WriteRgbPng(path, w, h, rgb);
}

}  // namespace

int ToolMain(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: zelmot-drawart ART_DIR [DOCS_DIR]\n", stderr);
        return 2;
    }
    try {
        namespace fs = std::filesystem;
        const fs::path art = argv[1];
        fs::create_directories(art);
        const Palette pal = StandardPalette();

        std::size_t pairs = 0;
        double sharpness = 0;
        const IndexedImage picture = DrawPicture(pairs, sharpness);
        const IndexedImage sprite = DrawSprite();
        CheckPicture(picture);
        CheckSprite(sprite);
        WriteIndexedPng((art / "picture.png").string(), picture, pal);
        WriteIndexedPng((art / "sprite.png").string(), sprite, pal, trailer::TransparentIndex);
        std::printf("picture: %zu of %zu pairs (dither sharpness %.3f)\n", pairs, trailer::PairCount, sharpness);

        if (argc == 3) {
            const fs::path docs = argv[2];
            fs::create_directories(docs);
            WritePreview((docs / "picture-x2.png").string(), picture, pal, 2, false);
            WritePreview((docs / "sprite-x4.png").string(), sprite, pal, 4, true);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelmot-drawart: %s\n", e.what());
        return 1;
    }
}
