// Choosing the picture's runs: for a fixed palette, the cheapest stream of
// runs for a price per pair is a shortest path over the pixels, and the
// price is bisected until the stream fits the budget. The plain ways to
// compare with are here too.
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "fit/stages.h"

namespace zelmot::fit {
namespace {

constexpr std::size_t MaxRun = trailer::MaxRun;
constexpr float Forbidden = 1e6f;  // a locked pixel in any colour but black

// Rounds up, so a run of MaxRun + 1 pixels takes two pairs and a length of 0 takes none.
std::size_t PairsFor(std::size_t length) { return (length + MaxRun - 1) / MaxRun; }

// Slot 0 is the black one, so a locked pixel has its true distance there and a flat, prohibitive
// cost in the other slots. The planner adds the same amount on top of the distance instead, but
// both steer locked pixels to slot 0.
float PixelCost(const Problem& p, std::size_t i, const Slots& slots, std::size_t k) {
    if (k != 0 && p.locked[i] != 0) return Forbidden;
    return Distance2(p.pixels[i], slots.colour[k]);
}

// Sums over the stream from its start, so the error of any stretch in any
// colour costs a few operations.
class StretchErrors {
public:
    // sums_[i] covers the pixels before i, hence one entry more than there are pixels, with
    // sums_[0] all zero. The slots are held by reference and read at each Best call, so they must
    // outlive this object.
    StretchErrors(const Problem& p, const Slots& slots) : slots_(slots), sums_(p.pixels.size() + 1) {
        for (std::size_t i = 0; i < p.pixels.size(); ++i) {
            const Colour& x = p.pixels[i];
            Sums s = sums_[i];
            s.l += x.l;
            s.a += x.a;
            s.b += x.b;
            // Widened to double before multiplying: Best subtracts large running sums from each
            // other, and the small remainder would drown in single precision rounding.
            s.squares += double{x.l} * x.l + double{x.a} * x.a + double{x.b} * x.b;
            s.locked += p.locked[i];
            sums_[i + 1] = s;
        }
    }

    // The least error of pixels [a, b) in one colour, and that colour.
    std::pair<double, std::uint8_t> Best(std::size_t a, std::size_t b) const {
        // The squared distances to a colour c add up to squares - 2 * (c . sum) + n * |c|^2, so no
        // pixel is visited again. Two pixels with l of 0.2 and 0.4 shown at 0.3: 0.20 - 0.36 +
        // 0.18 = 0.02, which is 0.01 for each.
        const Sums& x = sums_[b];
        const Sums& y = sums_[a];
        const double n = static_cast<double>(b - a);
        const double l = x.l - y.l;
        const double ca = x.a - y.a;
        const double cb = x.b - y.b;
        const double squares = x.squares - y.squares;
        // The counts differ when at least one locked pixel lies in the stretch, and then slot 0 is
        // the one candidate.
        const bool locked = x.locked != y.locked;
        double bestError = std::numeric_limits<double>::max();
        std::uint8_t bestSlot = 0;
        for (std::size_t k = 0; k < (locked ? 1 : slots_.colour.size()); ++k) {
            const Colour& c = slots_.colour[k];
            const double e = squares - 2 * (c.l * l + c.a * ca + c.b * cb) +
                             n * (double{c.l} * c.l + double{c.a} * c.a + double{c.b} * c.b);
            if (e < bestError) {
                bestError = e;
                bestSlot = static_cast<std::uint8_t>(k);
            }
        }
        return {bestError, bestSlot};
    }

private:
    struct Sums {
        double l = 0, a = 0, b = 0, squares = 0;
        std::uint64_t locked = 0;
    };
    const Slots& slots_;
    std::vector<Sums> sums_;
};

}  // namespace

// The price per pair lands on a plan a few pairs short of the budget, more
// where many pixels are alike and plans jump. The pairs left are spent on
// splitting the runs where a split gains most.
void SpendLeftover(const Problem& p, const Slots& slots, Plan& plan, std::size_t budget) {
    // Built once for the whole call, which works because splitting changes segments and their
    // slots but not the palette's colours.
    const StretchErrors errors(p, slots);
    struct Split {
        double gain;
        std::size_t segment;
        // The heap cannot drop an entry from its middle, so a split remembers the version of its
        // segment and is ignored once that segment has changed.
        unsigned version;
        std::uint32_t at;
        std::size_t cost;  // extra pairs: 0 or 1
        // The greatest gain first, and among equal gains the first segment,
        // then the first place: a whole order, so that any library's heap
        // pops the same splits.
        bool operator<(const Split& o) const {
            if (gain != o.gain) return gain < o.gain;
            if (segment != o.segment) return segment > o.segment;
            if (at != o.at) return at > o.at;
            return version < o.version;
        }
    };
    std::vector<unsigned> version(plan.segments.size(), 0);
    std::priority_queue<Split> queue;
    // Finds the best single cut of segment i and queues it. Each cut is tried with the best colour
    // for either side, so the work grows with the segment's length times the number of slots.
    auto consider = [&](std::size_t i) {
        const Segment& s = plan.segments[i];
        if (s.length < 2) return;
        const double whole = errors.Best(s.start, s.start + s.length).first;
        // Gains below this are rounding in the sums, not a better picture.
        Split best{1e-7, i, version[i], 0, 0};
        for (std::uint32_t t = s.start + 1; t < s.start + s.length; ++t) {
            const double e = errors.Best(s.start, t).first + errors.Best(t, s.start + s.length).first;
            if (whole - e > best.gain) {
                best.gain = whole - e;
                best.at = t;
            }
        }
        // A real cut lies at start + 1 or later, so 0 can stand for "no cut gained enough".
        if (best.at == 0) return;
        // A cut can be free: a run of 2 * MaxRun pixels already takes two pairs, and cut in the
        // middle it still takes 1 + 1. A run of MaxRun pixels or fewer costs one pair more
        // wherever it is cut.
        best.cost = PairsFor(best.at - s.start) + PairsFor(s.start + s.length - best.at) - PairsFor(s.length);
        queue.push(best);
    };
    for (std::size_t i = 0; i < plan.segments.size(); ++i) consider(i);
    while (plan.pairs < budget && !queue.empty()) {
        const Split m = queue.top();
        queue.pop();
        // A segment split since this entry was queued has a newer version, and its halves have
        // queued entries of their own.
        if (m.version != version[m.segment] || plan.pairs + m.cost > budget) continue;
        Segment& left = plan.segments[m.segment];
        // Taken before the length is cut down below, since the right half is measured from the old
        // end.
        const std::uint32_t end = left.start + left.length;
        const auto [leftError, leftSlot] = errors.Best(left.start, m.at);
        const auto [rightError, rightSlot] = errors.Best(m.at, end);
        left.length = m.at - left.start;
        left.slot = leftSlot;
        // The right half goes to the back so that the indices held in the queue stay valid. This
        // may move the vector's storage, so `left` must not be used after it.
        plan.segments.push_back({m.at, end - m.at, rightSlot});
        version.push_back(0);
        ++version[m.segment];
        plan.pairs += m.cost;
        plan.error -= m.gain;
        consider(m.segment);
        consider(plan.segments.size() - 1);
    }
    // The halves were appended out of order; the stream has to run from the first pixel to the
    // last.
    std::sort(plan.segments.begin(), plan.segments.end(),
              [](const Segment& a, const Segment& b) { return a.start < b.start; });
}

namespace {

// Four slots at a time. Plain vector arithmetic, lane by lane, gives the
// same bits as the scalar operations would on any machine.
typedef float Floats4 __attribute__((vector_size(16)));
typedef std::int32_t Ints4 __attribute__((vector_size(16)));
constexpr std::size_t Groups = 5;  // 17 slots and 3 that never win

// Picks bit by bit, so each mask lane must be all ones or all zeros, which is what comparing two
// vectors yields. The casts keep the bits and convert nothing.
Floats4 Select(Ints4 mask, Floats4 yes, Floats4 no) {
    return reinterpret_cast<Floats4>((reinterpret_cast<Ints4>(yes) & mask) | (reinterpret_cast<Ints4>(no) & ~mask));
}

}  // namespace

// Goes over the pixels once, keeping for each slot the least cost of a stream that ends in it
// here. A stream either stays in its slot or starts a new run after the cheapest stream so far.
// Two notes per pixel are enough to walk the winning path back afterwards. An empty picture gives
// an empty plan.
Plan Planner::Cheapest(const Slots& slots, double price) {
    // Counted per call, because the palette search limits its work by this number and reports
    // progress from it.
    ++paths_;
    if (onPath) onPath(paths_);
    const Problem& p = problem_;
    const std::size_t n = p.pixels.size();
    const std::size_t slotCount = slots.colour.size();
    // The arrays below hold Groups * 4 = 20 lanes, and a further slot would have no place in them.
    if (slotCount > Groups * 4) throw AssetError("too many colours");
    // started_[i] has bit k set if the best stream in slot k begins a run at pixel i; prevBest_[i]
    // is the slot that was cheapest at pixel i - 1, where such a run comes from.
    started_.resize(n);
    prevBest_.resize(n);
    // The costs are kept relative to the cheapest, which keeps them small
    // enough for single precision.
    Floats4 cl[Groups], ca[Groups], cb[Groups], forbidden[Groups];
    for (std::size_t g = 0; g < Groups; ++g) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const std::size_t k = g * 4 + lane;
            // Slots past the palette sit far outside the colour cube.
            const Colour c = k < slotCount ? slots.colour[k] : Colour{1e3f, 1e3f, 1e3f};
            cl[g][lane] = c.l;
            ca[g][lane] = c.a;
            cb[g][lane] = c.b;
            forbidden[g][lane] = k == 0 ? 0.0f : Forbidden;
        }
    }
    const float pairPrice = static_cast<float>(price);
    const Floats4 priceOf = {pairPrice, pairPrice, pairPrice, pairPrice};
    const Ints4 one = {1, 1, 1, 1};
    const Ints4 fullRun = {static_cast<std::int32_t>(MaxRun), static_cast<std::int32_t>(MaxRun),
                           static_cast<std::int32_t>(MaxRun), static_cast<std::int32_t>(MaxRun)};
    const Ints4 bit = {1, 2, 4, 8};
    Floats4 f[Groups] = {};
    Ints4 len[Groups] = {};
    std::size_t best = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Colour& x = p.pixels[i];
        const Floats4 xl = {x.l, x.l, x.l, x.l};
        const Floats4 xa = {x.a, x.a, x.a, x.a};
        const Floats4 xb = {x.b, x.b, x.b, x.b};
        const bool locked = p.locked[i] != 0;
        std::uint32_t started = 0;
        for (std::size_t g = 0; g < Groups; ++g) {
            const Floats4 dl = xl - cl[g];
            const Floats4 da = xa - ca[g];
            const Floats4 db = xb - cb[g];
            Floats4 d = dl * dl + da * da + db * db;
            // Black alone may show a locked pixel.
            if (locked) d = d + forbidden[g];
            // There is nothing to continue at the first pixel, so each lane pays for a pair and
            // begins a run.
            if (i == 0) {
                f[g] = priceOf + d;
                len[g] = one;
                started |= 0xfu << (g * 4);
            } else {
                const Ints4 full = len[g] == fullRun;  // the run goes on in a new pair
                // A run past MaxRun pixels pays for another pair but stays one segment, so
                // segments may be longer than MaxRun and PairsFor counts their pairs later.
                const Floats4 cont = f[g] + Select(full, priceOf, Floats4{});
                // Strictly less, so on a tie the run goes on. That keeps a long run in the
                // cheapest slot whole: once full it costs 0 + price to continue, the same as
                // starting afresh.
                const Ints4 fresher = priceOf < cont;  // the cheapest so far is 0
                f[g] = Select(fresher, priceOf, cont) + d;
                // The length counts pixels within the current pair, so it returns to 1 both for a
                // new run and for a new pair of the same run.
                len[g] = reinterpret_cast<Ints4>(Select(fresher | full, reinterpret_cast<Floats4>(one),
                                                        reinterpret_cast<Floats4>(len[g] + one)));
                // Packs the four lanes into bits. If lanes 0 and 2 of group 1 start afresh, 1 | 4
                // = 5 shifted by 4 sets bits 4 and 6, the numbers of those slots.
                const Ints4 bits = fresher & bit;
                started |= static_cast<std::uint32_t>(bits[0] | bits[1] | bits[2] | bits[3]) << (g * 4);
            }
        }
        // The cheapest slot: the least of all lanes, and the first lane that
        // holds it.
        Floats4 m = f[0];
        for (std::size_t g = 1; g < Groups; ++g) m = Select(f[g] < m, f[g], m);
        const float least = std::min(std::min(m[0], m[1]), std::min(m[2], m[3]));
        const Floats4 shift = {least, least, least, least};
        // Must be stored before `best` is updated below, since a run starting at pixel i follows
        // the cheapest stream of pixel i - 1.
        prevBest_[i] = static_cast<std::uint8_t>(best);
        started_[i] = started;
        for (std::size_t g = 0; g < Groups; ++g) {
            // Exact comparison is sound here because `least` is a copy of one of the lanes, so at
            // least one bit is set. The lowest set bit breaks ties towards the lower slot.
            const Ints4 bits = (f[g] == shift) & bit;
            const auto at = static_cast<unsigned>(bits[0] | bits[1] | bits[2] | bits[3]);
            if (at != 0) {
                best = g * 4 + static_cast<std::size_t>(__builtin_ctz(at));
                break;
            }
        }
        // Taking the same amount from each lane changes no later choice, and it is what lets a
        // fresh start be priced as 0 + price at the next pixel.
        for (std::size_t g = 0; g < Groups; ++g) f[g] = f[g] - shift;
    }
    std::size_t k = best;
    Plan plan;
    std::size_t end = n;
    // Walks back from the cheapest final slot. If slot 2 wins with 5 pixels and its bit is first
    // met at pixel 3, the segment is start 3, length 2, slot 2, and the walk goes on in
    // prevBest_[3].
    for (std::size_t i = n; i-- > 0;) {
        if (i != 0 && (started_[i] >> k & 1u) == 0) continue;
        plan.segments.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end - i),
                                 static_cast<std::uint8_t>(k)});
        end = i;
        if (i != 0) k = prevBest_[i];
    }
    std::reverse(plan.segments.begin(), plan.segments.end());
    // The shifts above have lost the absolute cost, so the error is added up again from the
    // pixels. It leaves out the price of the pairs.
    for (const Segment& s : plan.segments) {
        plan.pairs += PairsFor(s.length);
        for (std::size_t i = s.start; i < s.start + s.length; ++i) {
            plan.error += PixelCost(p, i, slots, s.slot);
        }
    }
    return plan;
}

// `price` is the first guess on entry and the price of the returned plan on exit. It must be above
// zero, or doubling would not move it, and the budget must cover one run over the whole picture,
// as no price brings the pairs below that.
Plan Planner::WithinBudget(const Slots& slots, std::size_t budget, double& price, std::size_t close) {
    double lo = 0;
    double hi = 0;
    Plan best;
    Plan plan = Cheapest(slots, price);
    // Both branches bracket the answer: `hi` is a price whose plan fits, kept in `best`, and `lo`
    // one whose plan does not. The bisection keeps this true.
    if (plan.pairs <= budget) {
        hi = price;
        best = std::move(plan);
        for (lo = price / 2;; lo /= 2) {
            plan = Cheapest(slots, lo);
            if (plan.pairs > budget) break;
            hi = lo;
            best = std::move(plan);
            if (lo < 1e-12) {
                price = lo;
                return best;  // everything fits at no price
            }
        }
    } else {
        lo = price;
        for (hi = price * 2;; hi *= 2) {
            plan = Cheapest(slots, hi);
            if (plan.pairs <= budget) {
                best = std::move(plan);
                break;
            }
            lo = hi;
        }
    }
    // Bisect in proportion.
    for (int step = 0; step < 20 && best.pairs + close < budget && hi > lo * 1.0005; ++step) {
        // The geometric mean, since prices range over many powers of ten: between 0.001 and 0.004
        // it tries 0.002. The loop ends early once the plan is within `close` pairs of the budget
        // or the two prices nearly meet.
        const double mid = std::sqrt(lo * hi);
        plan = Cheapest(slots, mid);
        if (plan.pairs <= budget) {
            hi = mid;
            best = std::move(plan);
        } else {
            lo = mid;
        }
    }
    // The price that belongs to `best`, so a caller can start its next search from there.
    price = hi;
    return best;
}

Rgb NearestDac(const Colour& target, const DacColours& dac) {
    // Each component on its own would do for a plain distance; the search
    // by single steps of one level keeps that true for any error space.
    const Rgb c8 = SrgbOf(target);
    // The rounded levels are just a starting point; the steps below are judged by distance in the
    // error space itself.
    Rgb start{DacLevel(c8[0]), DacLevel(c8[1]), DacLevel(c8[2])};
    float best = Distance2(dac.At(start[0], start[1], start[2]), target);
    for (bool moved = true; moved;) {
        moved = false;
        // The 26 neighbours are taken around a fixed centre even when `start` moves during the
        // pass. The distance must fall strictly for another pass, so the search ends.
        const Rgb from = start;
        for (int dr = -1; dr <= 1; ++dr) {
            for (int dg = -1; dg <= 1; ++dg) {
                for (int db = -1; db <= 1; ++db) {
                    const int r = from[0] + dr;
                    const int g = from[1] + dg;
                    const int b = from[2] + db;
                    // DAC levels run from 0 to 63, so at the edge of the cube the neighbours
                    // outside are skipped.
                    if (r < 0 || g < 0 || b < 0 || r > 63 || g > 63 || b > 63) continue;
                    const float d = Distance2(dac.At(static_cast<unsigned>(r), static_cast<unsigned>(g),
                                                     static_cast<unsigned>(b)),
                                              target);
                    if (d < best) {
                        best = d;
                        start = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                 static_cast<std::uint8_t>(b)};
                        moved = true;
                    }
                }
            }
        }
    }
    return start;
}

// Sets level and colour together, as the rest of the code relies on them describing the same slot.
// Slot k must already exist.
void SetSlot(Slots& slots, std::size_t k, const Rgb& level, const DacColours& dac) {
    slots.dac[k] = level;
    slots.colour[k] = dac.At(level[0], level[1], level[2]);
}

// Equal distances go to the lower slot. Locks play no part here, as they belong to the picture's
// pixels.
std::size_t NearestSlot(const Slots& slots, const Colour& colour) {
    std::size_t best = 0;
    float bestD = std::numeric_limits<float>::max();
    for (std::size_t k = 0; k < slots.colour.size(); ++k) {
        const float d = Distance2(slots.colour[k], colour);
        if (d < bestD) {
            bestD = d;
            best = k;
        }
    }
    return best;
}

// Sprite colours take no pairs, so each is charged in its nearest slot whatever the runs are. The
// result is 0 without a sprite.
double SpriteError(const Problem& problem, const Slots& slots) {
    double e = 0;
    for (const Colour& x : problem.sprite) e += Distance2(x, slots.colour[NearestSlot(slots, x)]);
    return e * problem.spriteWeight;
}

// Takes the slots as given and joins equal neighbours, without looking for better ones.
Plan RunsOf(const Problem& problem, const Slots& slots, std::span<const std::uint8_t> slotOfPixel) {
    Plan plan;
    const std::size_t n = slotOfPixel.size();
    for (std::size_t i = 0; i < n;) {
        // Stops at MaxRun, so MaxRun + 1 equal pixels become two segments, and each segment here
        // is exactly one pair.
        std::size_t end = i + 1;
        while (end < n && end - i < MaxRun && slotOfPixel[end] == slotOfPixel[i]) ++end;
        plan.segments.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end - i), slotOfPixel[i]});
        for (std::size_t j = i; j < end; ++j) plan.error += PixelCost(problem, j, slots, slotOfPixel[i]);
        i = end;
    }
    plan.pairs = plan.segments.size();
    return plan;
}

// Joins the two neighbouring runs whose union adds the least error, again and again, until the
// count is within the budget. Runs may not grow past MaxRun, so it can stop above the budget when
// no neighbours can be joined.
Plan GreedyMerge(const Problem& problem, const Slots& slots, std::span<const std::uint8_t> slotOfPixel,
                 std::size_t budget) {
    const Plan start = RunsOf(problem, slots, slotOfPixel);
    struct Run {
        std::uint32_t start = 0;
        std::uint32_t length = 0;
        // These sums let the error of two joined runs be found in any slot without going back to
        // their pixels.
        std::array<double, 3> sum{};
        double sum2 = 0;
        double error = 0;
        std::uint8_t slot = 0;
        bool locked = false;
        // The runs form a list linked by index, so a run can be absorbed without moving the others
        // or upsetting the queued merges.
        std::size_t prev = 0;
        std::size_t next = 0;
        unsigned version = 0;
        bool alive = true;
    };
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<Run> runs(start.segments.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Segment& s = start.segments[r];
        Run& run = runs[r];
        run.start = s.start;
        run.length = s.length;
        run.slot = s.slot;
        for (std::size_t i = s.start; i < s.start + s.length; ++i) {
            const Colour& x = problem.pixels[i];
            run.sum[0] += x.l;
            run.sum[1] += x.a;
            run.sum[2] += x.b;
            run.sum2 += double{x.l} * x.l + double{x.a} * x.a + double{x.b} * x.b;
            run.locked = run.locked || problem.locked[i] != 0;
            run.error += PixelCost(problem, i, slots, s.slot);
        }
        run.prev = r == 0 ? none : r - 1;
        run.next = r + 1 == runs.size() ? none : r + 1;
    }
    // Error of pixels summed in `sum`, `sum2` shown in slot k.
    auto errorIn = [&](double n, const std::array<double, 3>& sum, double sum2, std::size_t k) {
        const Colour& c = slots.colour[k];
        return sum2 - 2 * (c.l * sum[0] + c.a * sum[1] + c.b * sum[2]) +
               n * (double{c.l} * c.l + double{c.a} * c.a + double{c.b} * c.b);
    };
    struct Merge {
        double added;
        std::size_t left;
        unsigned leftVersion;
        unsigned rightVersion;
        std::uint8_t slot;
        bool operator>(const Merge& o) const {  // a whole order, as for the splits
            if (added != o.added) return added > o.added;
            if (left != o.left) return left > o.left;
            if (leftVersion != o.leftVersion) return leftVersion > o.leftVersion;
            return rightVersion > o.rightVersion;
        }
    };
    // std::greater turns the heap round, so the merge that adds least comes out first.
    std::priority_queue<Merge, std::vector<Merge>, std::greater<>> queue;
    auto consider = [&](std::size_t l) {
        if (l == none || runs[l].next == none) return;
        const Run& a = runs[l];
        const Run& b = runs[a.next];
        // Keeping a joined run within MaxRun keeps it to one pair, which is why the count of runs
        // can stand for the count of pairs.
        if (a.length + b.length > MaxRun) return;
        const std::array<double, 3> sum{a.sum[0] + b.sum[0], a.sum[1] + b.sum[1], a.sum[2] + b.sum[2]};
        const double n = a.length + b.length;
        const bool locked = a.locked || b.locked;
        double best = std::numeric_limits<double>::max();
        std::size_t bestSlot = 0;
        for (std::size_t k = 0; k < slots.colour.size(); ++k) {
            // One locked pixel in either run forces the joined run into slot 0.
            if (locked && k != 0) continue;
            const double e = errorIn(n, sum, a.sum2 + b.sum2, k);
            if (e < best) {
                best = e;
                bestSlot = k;
            }
        }
        // Stores the change, not the total: runs with errors 3 and 2 that come to 9 together are
        // queued with 4, and joining them gives back 3 + 2 + 4 = 9.
        queue.push({best - a.error - b.error, l, a.version, b.version, static_cast<std::uint8_t>(bestSlot)});
    };
    for (std::size_t r = 0; r < runs.size(); ++r) consider(r);
    std::size_t count = runs.size();
    while (count > budget && !queue.empty()) {
        const Merge m = queue.top();
        queue.pop();
        Run& a = runs[m.left];
        // Entries go stale when either run has changed since. A run's `next` changes only together
        // with its version, so matching versions on both sides mean this is the same pair of
        // neighbours.
        if (!a.alive || a.version != m.leftVersion || a.next == none) continue;
        Run& b = runs[a.next];
        if (b.version != m.rightVersion) continue;
        a.length += b.length;
        for (int c = 0; c < 3; ++c) a.sum[c] += b.sum[c];
        a.sum2 += b.sum2;
        a.error = a.error + b.error + m.added;
        a.slot = m.slot;
        a.locked = a.locked || b.locked;
        ++a.version;
        b.alive = false;
        a.next = b.next;
        // The run after the absorbed one must point back to the survivor, or a later merge there
        // would reconsider a dead run.
        if (b.next != none) runs[b.next].prev = m.left;
        --count;
        // The survivor's new length, sums and version outdate the merges on both its sides, so
        // both are worked out again.
        consider(a.prev);
        consider(m.left);
    }
    Plan plan;
    // Only a right-hand neighbour is absorbed, so run 0 survives and heads the list. Following
    // `next` gives the runs in picture order with no sort.
    for (std::size_t r = 0; r != none && r < runs.size(); r = runs[r].next) {
        const Run& run = runs[r];
        plan.segments.push_back({run.start, run.length, run.slot});
        plan.error += run.error;
    }
    plan.pairs = plan.segments.size();
    return plan;
}

}  // namespace zelmot::fit
