// The palette search. For a fixed palette the shortest path already gives
// the best runs, so all that is left to win is in the palette.
//
// With the runs held, each run counts as one point, its pixels' mean
// weighted by its length, and k-means over those points moves the colours
// exactly as the error asks: the held runs in better colours cost the same
// pairs for less error, and the shortest path for the new palette can only
// do better still. Out of the valley such a descent ends in, swaps move one
// colour to where the error is largest. Several starts each end in a
// valley of their own; the best is kept.
//
// Everything here is plain arithmetic in a fixed order, with seeded
// pseudo-random numbers of its own, so that any build on any machine
// finds the same palette.
#include <algorithm>
#include <limits>

#include "fit/stages.h"

namespace zelmot::fit {
namespace {

// Starts, and how far the search goes from each.
constexpr int PixelStarts = 8;  // k-means++ seeds over the pixels: the best one is searched from
constexpr int RunStarts = 8;    // k-means++ seeds over the best runs so far
constexpr int SwapTries = 6;    // swaps tried in full that did not pay, per start
constexpr std::size_t SwapTargets = 24;
constexpr int MeansRounds = 30;
// Shortest paths the whole search may take: about 1.5 ms each, so the
// search ends within about a second and a half on any picture.
constexpr std::size_t MaxPaths = 800;

// One run, or one pixel, as k-means sees it.
struct Point {
    double weight = 0;
    double sum[3] = {0, 0, 0};  // weight * mean
    double squares = 0;         // weight * |mean|^2
    bool black = false;         // covers a bar: black alone may show it
};

Point& Finish(Point& pt) {
    pt.squares = (pt.sum[0] * pt.sum[0] + pt.sum[1] * pt.sum[1] + pt.sum[2] * pt.sum[2]) / pt.weight;
    return pt;
}

Colour MeanOf(const Point& pt) {
    return {static_cast<float>(pt.sum[0] / pt.weight), static_cast<float>(pt.sum[1] / pt.weight),
            static_cast<float>(pt.sum[2] / pt.weight)};
}

void AddSprite(const Problem& p, std::vector<Point>& points) {
    for (const Colour& x : p.sprite) {
        Point pt;
        pt.weight = p.spriteWeight;
        pt.sum[0] = p.spriteWeight * x.l;
        pt.sum[1] = p.spriteWeight * x.a;
        pt.sum[2] = p.spriteWeight * x.b;
        points.push_back(Finish(pt));
    }
}

std::vector<Point> RunPoints(const Problem& p, const Plan& plan) {
    std::vector<Point> points;
    points.reserve(plan.segments.size() + p.sprite.size());
    for (const Segment& s : plan.segments) {
        Point pt;
        pt.weight = s.length;
        for (std::size_t i = s.start; i < s.start + s.length; ++i) {
            pt.sum[0] += p.pixels[i].l;
            pt.sum[1] += p.pixels[i].a;
            pt.sum[2] += p.pixels[i].b;
            pt.black = pt.black || p.locked[i] != 0;
        }
        points.push_back(Finish(pt));
    }
    AddSprite(p, points);
    return points;
}

// Each colour of the picture once, weighted by how many pixels have it.
std::vector<Point> PixelPoints(const Problem& p) {
    struct Key {
        float l, a, b;
        bool black;
    };
    std::vector<Key> keys;
    keys.reserve(p.pixels.size());
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        keys.push_back({p.pixels[i].l, p.pixels[i].a, p.pixels[i].b, p.locked[i] != 0});
    }
    auto less = [](const Key& x, const Key& y) {
        if (x.l != y.l) return x.l < y.l;
        if (x.a != y.a) return x.a < y.a;
        if (x.b != y.b) return x.b < y.b;
        return x.black < y.black;
    };
    std::sort(keys.begin(), keys.end(), less);
    std::vector<Point> points;
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && !less(keys[i], keys[j])) ++j;
        Point pt;
        pt.weight = static_cast<double>(j - i);
        pt.sum[0] = pt.weight * keys[i].l;
        pt.sum[1] = pt.weight * keys[i].a;
        pt.sum[2] = pt.weight * keys[i].b;
        pt.black = keys[i].black;
        points.push_back(Finish(pt));
        i = j;
    }
    AddSprite(p, points);
    return points;
}

// What a point adds to the error in colour c, less what no colour can
// take away (the spread of its pixels about their mean).
double PointError(const Point& pt, const Colour& c) {
    const double cc = double{c.l} * c.l + double{c.a} * c.a + double{c.b} * c.b;
    const double sc = pt.sum[0] * c.l + pt.sum[1] * c.a + pt.sum[2] * c.b;
    return pt.squares - 2 * sc + pt.weight * cc;
}

struct Nearest {
    std::uint8_t slot = 0;
    double error = 0;
    double second = 0;  // the error in the next best colour
};

// A palette's colours as the errors want them, worked out once.
struct Centres {
    explicit Centres(const Slots& slots) {
        for (const Colour& c : slots.colour) {
            l.push_back(c.l);
            a.push_back(c.a);
            b.push_back(c.b);
            squares.push_back(double{c.l} * c.l + double{c.a} * c.a + double{c.b} * c.b);
        }
    }
    std::vector<double> l, a, b, squares;
};

Nearest NearestOf(const Point& pt, const Centres& c) {
    Nearest n{0, std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    const std::size_t count = pt.black ? 1 : c.l.size();
    for (std::size_t k = 0; k < count; ++k) {
        // As pointError has it.
        const double sc = pt.sum[0] * c.l[k] + pt.sum[1] * c.a[k] + pt.sum[2] * c.b[k];
        const double e = pt.squares - 2 * sc + pt.weight * c.squares[k];
        if (e < n.error) {
            n.second = n.error;
            n.error = e;
            n.slot = static_cast<std::uint8_t>(k);
        } else if (e < n.second) {
            n.second = e;
        }
    }
    return n;
}

Slots BlackOnly(const DacColours& dac) {
    Slots slots;
    slots.dac.push_back({0, 0, 0});
    slots.colour.push_back(dac.At(0, 0, 0));
    return slots;
}

void AddColour(Slots& slots, const Colour& c, const DacColours& dac) {
    const Rgb level = NearestDac(c, dac);
    slots.dac.push_back(level);
    slots.colour.push_back(dac.At(level[0], level[1], level[2]));
}

// k-means over the points, each colour on the DAC's grid; black stays.
void Kmeans(std::span<const Point> points, Slots& slots, const DacColours& dac, int rounds) {
    const std::size_t slotCount = slots.colour.size();
    std::vector<std::uint8_t> assigned(points.size(), 0xff);
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> weight(slotCount, 0);
        std::vector<std::array<double, 3>> sum(slotCount, {0, 0, 0});
        bool changed = false;
        const Centres centres(slots);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::uint8_t k = NearestOf(points[i], centres).slot;
            changed = changed || k != assigned[i];
            assigned[i] = k;
            weight[k] += points[i].weight;
            for (int c = 0; c < 3; ++c) sum[k][c] += points[i].sum[c];
        }
        if (!changed) break;
        bool moved = false;
        for (std::size_t k = 1; k < slotCount; ++k) {
            if (weight[k] == 0) continue;
            const Colour mean{static_cast<float>(sum[k][0] / weight[k]), static_cast<float>(sum[k][1] / weight[k]),
                              static_cast<float>(sum[k][2] / weight[k])};
            const Rgb level = NearestDac(mean, dac);
            moved = moved || level != slots.dac[k];
            SetSlot(slots, k, level, dac);
        }
        if (!moved) break;
    }
}

double ErrorOf(std::span<const Point> points, const Slots& slots) {
    double e = 0;
    const Centres centres(slots);
    for (const Point& pt : points) e += NearestOf(pt, centres).error;
    return e;
}

// A fixed sequence of pseudo-random numbers, the same on every machine
// (splitmix64).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // In [0, 1), exactly: 53 random bits.
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

// k-means++ seeds: each next colour drawn at a point with a chance in
// proportion to the error the colours so far leave there.
Slots SeedsOf(std::span<const Point> points, std::size_t colours, Random& random, const DacColours& dac) {
    Slots slots = BlackOnly(dac);
    std::vector<double> left(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        left[i] = points[i].black ? 0 : PointError(points[i], slots.colour[0]);
    }
    for (std::size_t k = 0; k < colours; ++k) {
        double total = 0;
        for (double e : left) total += e > 0 ? e : 0;
        double at = random.Uniform() * total;
        std::size_t chosen = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (left[i] <= 0) continue;
            chosen = i;
            if (at < left[i]) break;
            at -= left[i];
        }
        AddColour(slots, MeanOf(points[chosen]), dac);
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!points[i].black) left[i] = std::min(left[i], PointError(points[i], slots.colour.back()));
        }
    }
    return slots;
}

// Boxes of points: the box whose split gains most is split where the two
// halves' errors add up least, along whichever axis does that best. A
// picture of few colours comes out with exactly those.
Slots SplitPalette(std::span<const Point> all, std::size_t colours, const DacColours& dac) {
    std::vector<Point> points;
    for (const Point& pt : all) {
        if (!pt.black) points.push_back(pt);
    }
    struct Sums {
        double w = 0, s[3] = {0, 0, 0}, squares = 0;
        void Add(const Point& pt) {
            w += pt.weight;
            for (int c = 0; c < 3; ++c) s[c] += pt.sum[c];
            squares += pt.squares;
        }
        double Error() const { return w > 0 ? squares - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / w : 0; }
        Sums Minus(const Sums& o) const {
            Sums r;
            r.w = w - o.w;
            for (int c = 0; c < 3; ++c) r.s[c] = s[c] - o.s[c];
            r.squares = squares - o.squares;
            return r;
        }
    };
    struct Box {
        std::size_t begin = 0, end = 0;
        Sums sums;
        int axis = 0;
        std::size_t cut = 0;  // [begin, cut) and [cut, end) once sorted along axis
        double gain = -1;
    };
    auto sortAlong = [&](const Box& b, int axis) {
        std::stable_sort(points.begin() + static_cast<std::ptrdiff_t>(b.begin),
                         points.begin() + static_cast<std::ptrdiff_t>(b.end), [axis](const Point& x, const Point& y) {
                             return x.sum[axis] / x.weight < y.sum[axis] / y.weight;
                         });
    };
    auto plan = [&](Box& b) {
        b.sums = Sums{};
        for (std::size_t i = b.begin; i < b.end; ++i) b.sums.Add(points[i]);
        const double whole = b.sums.Error();
        b.gain = -1;
        for (int axis = 0; axis < 3; ++axis) {
            sortAlong(b, axis);
            Sums left;
            for (std::size_t i = b.begin; i + 1 < b.end; ++i) {
                left.Add(points[i]);
                if (points[i].sum[axis] / points[i].weight == points[i + 1].sum[axis] / points[i + 1].weight) continue;
                const double g = whole - left.Error() - b.sums.Minus(left).Error();
                if (g > b.gain) {
                    b.gain = g;
                    b.axis = axis;
                    b.cut = i + 1;
                }
            }
        }
        if (b.gain > 0) sortAlong(b, b.axis);
    };
    std::vector<Box> boxes;
    if (!points.empty()) {
        boxes.push_back({0, points.size(), {}, 0, 0, -1});
        plan(boxes[0]);
    }
    while (boxes.size() < colours) {
        std::size_t at = boxes.size();
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            if (boxes[k].gain > 0 && (at == boxes.size() || boxes[k].gain > boxes[at].gain)) at = k;
        }
        if (at == boxes.size()) break;  // every box is one colour
        Box right{boxes[at].cut, boxes[at].end, {}, 0, 0, -1};
        boxes[at].end = boxes[at].cut;
        plan(boxes[at]);
        plan(right);
        boxes.push_back(right);
    }
    Slots slots = BlackOnly(dac);
    for (const Box& b : boxes) {
        const Sums& s = b.sums;
        AddColour(slots,
                  {static_cast<float>(s.s[0] / s.w), static_cast<float>(s.s[1] / s.w),
                   static_cast<float>(s.s[2] / s.w)},
                  dac);
    }
    // Colours left over wait in black for a swap to move them.
    while (slots.colour.size() < colours + 1) AddColour(slots, {0, 0, 0}, dac);
    return slots;
}

struct State {
    Slots slots;
    Plan plan;
    double cost = std::numeric_limits<double>::max();  // error + price * pairs, picture and sprite
    double price = 0;                                  // the price it was costed at
};

class Search {
public:
    Search(const Problem& p, const DacColours& dac, std::size_t budget)
        : p_(p), dac_(dac), planner_(p), budget_(budget) {}

    bool Spent() const { return planner_.Paths() >= MaxPaths; }
    Planner& PathPlanner() { return planner_; }
    double Price() const { return price_; }

    State Evaluate(const Slots& slots) {
        State s;
        s.slots = slots;
        s.plan = planner_.Cheapest(slots, price_);
        CostOf(s);
        return s;
    }

    // Costs compare at one price, which means most when the plans come near
    // the budget: a plan that strays from it moves the price.
    State Priced(State s) {
        const std::size_t close = budget_ / 100;
        if (s.plan.pairs <= budget_ && s.plan.pairs + close >= budget_) return s;
        s.plan = planner_.WithinBudget(s.slots, budget_, price_, close);
        CostOf(s);
        return s;
    }

    // Whether `a` costs less than `b` at today's price.
    bool Cheaper(const State& a, State& b) {
        if (b.price != price_) b = Evaluate(b.slots);
        const double bar = b.cost * (1 - 1e-6);
        return (a.price == price_ ? a.cost : Evaluate(a.slots).cost) < bar;
    }

    State From(const Slots& start) { return Reseed(Descend(Priced(Evaluate(start)))); }

    // k-means on the runs and a new shortest path, while that pays.
    State Descend(State s) {
        while (!Spent()) {
            Slots next = s.slots;
            Kmeans(RunPoints(p_, s.plan), next, dac_, 8);
            if (next.dac == s.slots.dac) break;
            State n = Evaluate(next);
            if (!(n.cost < s.cost)) break;
            const bool small = n.cost > s.cost * (1 - 1e-4);
            s = Priced(std::move(n));
            if (small) break;
        }
        return s;
    }

    // Swaps: one colour out, one in where the error is largest. With the
    // runs held, what each swap would leave is exact and cheap to count; the
    // most promising are tried in full (the runs then move too), and the
    // first that pays is kept.
    State Reseed(State s) {
        for (int failed = 0; failed < SwapTries && !Spent();) {
            const std::vector<Point> points = RunPoints(p_, s.plan);
            const std::size_t slotCount = s.slots.colour.size();
            std::vector<Nearest> nearest(points.size());
            std::vector<std::pair<double, std::size_t>> worst;
            const Centres centres(s.slots);
            for (std::size_t i = 0; i < points.size(); ++i) {
                nearest[i] = NearestOf(points[i], centres);
                if (!points[i].black) worst.emplace_back(nearest[i].error, i);
            }
            const std::size_t targets = std::min(SwapTargets, worst.size());
            std::partial_sort(worst.begin(), worst.begin() + static_cast<std::ptrdiff_t>(targets), worst.end(),
                              [](const auto& a, const auto& b) {
                                  return a.first > b.first || (a.first == b.first && a.second < b.second);
                              });
            struct Swap {
                double left;  // the error the swap leaves, runs held
                std::size_t slot;
                Rgb level;
            };
            std::vector<Swap> swaps;
            std::vector<double> without(slotCount);
            for (std::size_t t = 0; t < targets; ++t) {
                const Rgb level = NearestDac(MeanOf(points[worst[t].second]), dac_);
                const Colour c = dac_.At(level[0], level[1], level[2]);
                // With c added each point keeps the better of its own and c; with
                // colour k taken out, k's own points fall back to their second.
                double with = 0;
                std::fill(without.begin(), without.end(), 0.0);
                for (std::size_t i = 0; i < points.size(); ++i) {
                    const Nearest& n = nearest[i];
                    if (points[i].black) {
                        with += n.error;
                        continue;
                    }
                    const double d = PointError(points[i], c);
                    with += std::min(n.error, d);
                    without[n.slot] += std::min(n.second, d) - std::min(n.error, d);
                }
                for (std::size_t k = 1; k < slotCount; ++k) swaps.push_back({with + without[k], k, level});
            }
            std::stable_sort(swaps.begin(), swaps.end(), [](const Swap& a, const Swap& b) { return a.left < b.left; });
            bool kept = false;
            for (std::size_t t = 0; t < swaps.size() && !kept && failed < SwapTries && !Spent(); ++t) {
                Slots moved = s.slots;
                SetSlot(moved, swaps[t].slot, swaps[t].level, dac_);
                Kmeans(points, moved, dac_, 8);
                State n = Descend(Evaluate(moved));
                if (Cheaper(n, s)) {
                    s = Priced(std::move(n));
                    kept = true;
                } else {
                    ++failed;
                }
            }
            if (!kept) break;
        }
        return s;
    }

    Plan WithinBudget(const Slots& slots) {
        double price = price_;
        return planner_.WithinBudget(slots, budget_, price, budget_ / 256);
    }

private:
    void CostOf(State& s) {
        s.price = price_;
        s.cost = s.plan.error + price_ * static_cast<double>(s.plan.pairs) + SpriteError(p_, s.slots);
    }

    const Problem& p_;
    const DacColours& dac_;
    Planner planner_;
    std::size_t budget_;
    double price_ = 1e-3;
};

}  // namespace

Slots PlainPalette(const Problem& problem, int colours, const DacColours& dac) {
    const std::vector<Point> points = PixelPoints(problem);
    Random random(1);
    Slots best;
    double bestError = std::numeric_limits<double>::max();
    for (int start = 0; start < PixelStarts; ++start) {
        Slots slots = SeedsOf(points, static_cast<std::size_t>(colours), random, dac);
        Kmeans(points, slots, dac, MeansRounds);
        const double e = ErrorOf(points, slots);
        if (e < bestError) {
            bestError = e;
            best = std::move(slots);
        }
    }
    return best;
}

Plan JointFit(const Problem& problem, int colours, Slots& slots, std::size_t budget, const DacColours& dac,
              const std::function<void(double)>& progress) {
    Search search(problem, dac, budget);
    // Progress counts the starts searched from; within one, each path goes
    // part of the way to the next, less the further it goes, since how many
    // paths a start takes is not known beforehand.
    constexpr int Starts = 2 + RunStarts;
    int started = 0;
    std::size_t startedAt = 0;
    auto nextStart = [&] {
        ++started;
        startedAt = search.PathPlanner().Paths();
    };
    if (progress) {
        search.PathPlanner().onPath = [&](std::size_t paths) {
            const double within = static_cast<double>(paths - startedAt);
            const double done = (started - 1 + within / (within + 30)) / Starts;
            progress(std::min(done, 1.0));
        };
    }
    const std::vector<Point> pixels = PixelPoints(problem);
    Slots split = SplitPalette(pixels, static_cast<std::size_t>(colours), dac);
    Kmeans(pixels, split, dac, MeansRounds);
    nextStart();
    State best = search.From(split);
    nextStart();
    State other = search.From(PlainPalette(problem, colours, dac));
    if (search.Cheaper(other, best)) best = std::move(other);
    // More starts, seeded from the runs of the best so far.
    Random random(2);
    for (int start = 0; start < RunStarts && !search.Spent(); ++start) {
        const std::vector<Point> points = RunPoints(problem, best.plan);
        Slots seeds = SeedsOf(points, static_cast<std::size_t>(colours), random, dac);
        Kmeans(points, seeds, dac, MeansRounds);
        nextStart();
        State s = search.From(seeds);
        if (search.Cheaper(s, best)) best = std::move(s);
    }
    Plan plan = search.WithinBudget(best.slots);
    SpendLeftover(problem, best.slots, plan, budget);
    slots = best.slots;
    return plan;
}

}  // namespace zelmot::fit
