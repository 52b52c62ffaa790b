// Choosing the picture's runs: for a fixed palette, the cheapest stream of
// runs for a price per pair is a shortest path over the pixels; the price
// is bisected until the stream fits the budget, and the palette is moved to
// the mean of the pixels each colour covers, over again.
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "fit/stages.h"

namespace zelmot::fit {
namespace {

constexpr std::size_t kMaxRun = trailer::kMaxRun;
// Two colours in the 0-1 space are at most 3 apart, so all 64000 pixels at their worst add up to
// 192000, less than one forbidden pixel.
constexpr float kForbidden = 1e6f;  // a locked pixel in any colour but black

// Rounds up: kMaxRun pixels take one pair, kMaxRun + 1 take two.
std::size_t pairsFor(std::size_t length) { return (length + kMaxRun - 1) / kMaxRun; }

float pixelCost(const Problem& p, std::size_t i, const Slots& slots, std::size_t k) {
  // Slot 0 is black because makeSlots puts it there and refine leaves it alone.
  if (k != 0 && p.locked[i] != 0) return kForbidden;
  return distance2(p.pixels[i], slots.colour[k]);
}

// The tables are members so that the many runs of one search can reuse their memory. Each call to
// run fills them afresh, and no result is carried from one call to the next.
class ShortestPath {
 public:
  // The cheapest plan for error + lambda * pairs.
  Plan run(const Problem& p, const Slots& slots, double lambda) {
    const std::size_t n = p.pixels.size();
    const std::size_t kCount = slots.colour.size();
    started_.assign(n * kCount, 0);
    prevBest_.assign(n, 0);
    // f[k] is the lowest price found for the pixels so far with the last one shown in slot k, and
    // len[k] counts the pixels in that stream's current pair. Slots are stored in a byte, hence
    // 256.
    std::array<double, 256> f{};
    std::array<std::uint32_t, 256> len{};
    std::size_t best = 0;
    for (std::size_t k = 0; k < kCount; ++k) {
      // The first pixel opens a pair in whichever slot, so each start pays lambda.
      f[k] = lambda + pixelCost(p, 0, slots, k);
      len[k] = 1;
      started_[k] = 1;
      if (f[k] < f[best]) best = k;
    }
    for (std::size_t i = 1; i < n; ++i) {
      // `best` still belongs to pixel i - 1 here. It must be saved before the loop below replaces
      // it, as the way back needs it.
      prevBest_[i] = static_cast<std::uint8_t>(best);
      // A new run in any slot follows the cheapest stream so far, so one value serves all slots
      // and no pair of slots needs comparing. With lambda 0.01 and f = {0.05, 0.02}, fresh is
      // 0.03: slot 0 starts anew from slot 1, while slot 1 goes on at 0.02.
      const double fresh = f[best] + lambda;
      const Colour& x = p.pixels[i];
      // Black alone may show a locked pixel.
      const float lockedCost = p.locked[i] != 0 ? kForbidden : 0.0f;
      std::uint8_t* started = &started_[i * kCount];
      std::size_t next = 0;
      // Branch-free, so the compiler can keep it tight.
      for (std::size_t k = 0; k < kCount; ++k) {
        const bool full = len[k] == kMaxRun;  // the run goes on in a new pair
        const double cont = f[k] + (full ? lambda : 0.0);
        // A tie goes on with the old run. For the cheapest slot fresh is at least cont, so a run
        // is not followed by a new one of its own slot.
        const bool fresher = fresh < cont;
        const float d = distance2(x, slots.colour[k]) + (k != 0 ? lockedCost : 0.0f);
        f[k] = (fresher ? fresh : cont) + d;
        // A full pair restarts the count but sets no start mark, so a long run remains one segment
        // and pairsFor counts its pairs later.
        len[k] = fresher || full ? 1 : len[k] + 1;
        started[k] = fresher ? 1 : 0;
        if (f[k] < f[next]) next = k;
      }
      best = next;
    }
    std::size_t k = best;
    Plan plan;
    std::size_t end = n;
    // Walks back from the last pixel. As long as no start is marked the run reaches further left;
    // at a mark the segment is closed, and prevBest_ names the slot the pixel before it was shown
    // in.
    for (std::size_t i = n; i-- > 0;) {
      if (i != 0 && started_[i * kCount + k] == 0) continue;
      plan.segments.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end - i),
                               static_cast<std::uint8_t>(k)});
      end = i;
      if (i != 0) k = prevBest_[i];
    }
    std::reverse(plan.segments.begin(), plan.segments.end());
    // f mixes the error with the price paid, so both figures are counted again from the segments.
    // This leaves plan.error free of lambda and comparable between prices.
    for (const Segment& s : plan.segments) {
      plan.pairs += pairsFor(s.length);
      for (std::size_t i = s.start; i < s.start + s.length; ++i) {
        plan.error += pixelCost(p, i, slots, s.slot);
      }
    }
    return plan;
  }

 private:
  std::vector<std::uint8_t> started_;   // [pixel][slot]: a run of slot starts here
  std::vector<std::uint8_t> prevBest_;  // [pixel]: the cheapest slot one pixel before
};

// The plan with the fewest errors that fits: the smallest price per pair
// whose plan has at most `budget` pairs. `lambda` is the guess to start
// from and comes back as the price found.
Plan fitBudget(ShortestPath& sp, const Problem& p, const Slots& slots, std::size_t budget,
               double& lambda) {
  // Once a fitting plan is found, hi is its price and `best` holds it. Both change together, and
  // only for a plan within the budget, so what is returned fits.
  double lo = 0;
  double hi = 0;
  Plan best;
  Plan plan = sp.run(p, slots, lambda);
  if (plan.pairs <= budget) {
    hi = lambda;
    best = std::move(plan);
    // The guess already fits, so the price is halved until a plan has too many pairs; every
    // cheaper plan that fits replaces the last.
    for (lo = lambda / 2;; lo /= 2) {
      plan = sp.run(p, slots, lo);
      if (plan.pairs > budget) break;
      hi = lo;
      best = std::move(plan);
      // From a guess of 1e-3 this is reached after 30 halvings.
      if (lo < 1e-12) {
        lambda = lo;
        return best;  // everything fits at no price
      }
    }
  } else {
    // The guess gives too many pairs, so the price doubles until a plan fits. This needs a guess
    // above 0, since doubling 0 would go nowhere.
    for (hi = lambda * 2;; hi *= 2) {
      plan = sp.run(p, slots, hi);
      if (plan.pairs <= budget) {
        best = std::move(plan);
        break;
      }
      lo = hi;
    }
  }
  // Bisect in proportion. Within a few hundredths of the budget is close
  // enough: spendLeftover splits runs with the rest at almost the same gain.
  const std::size_t close = budget / 256;
  for (int step = 0; step < 20 && best.pairs + close < budget && hi > lo * 1.0005; ++step) {
    const double mid = std::sqrt(lo * hi);
    plan = sp.run(p, slots, mid);
    if (plan.pairs <= budget) {
      hi = mid;
      best = std::move(plan);
    } else {
      lo = mid;
    }
  }
  // hi is the price that belongs to `best`. jointFit passes it to the next round, where a slightly
  // moved palette needs a similar price.
  lambda = hi;
  return best;
}

// The DAC colour nearest to `target`, searched from `start` by single
// steps of one level.
Rgb nearestDac(const Colour& target, Rgb start, const DacColours& dac) {
  // `start` must hold levels of 0-63, as it indexes the DAC table directly.
  float best = distance2(dac.at(start[0], start[1], start[2]), target);
  for (bool moved = true; moved;) {
    moved = false;
    // The 26 neighbours are taken around a fixed centre, because `start` already changes during
    // the sweep. Only a strictly smaller distance counts as a move, so the search must end.
    const Rgb from = start;
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dg = -1; dg <= 1; ++dg) {
        for (int db = -1; db <= 1; ++db) {
          const int r = from[0] + dr;
          const int g = from[1] + dg;
          const int b = from[2] + db;
          if (r < 0 || g < 0 || b < 0 || r > 63 || g > 63 || b > 63) continue;
          const float d = distance2(dac.at(static_cast<unsigned>(r), static_cast<unsigned>(g),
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

// The levels and the colour they show as are two parallel arrays; changing them together keeps the
// errors true to the palette written out.
void setSlot(Slots& slots, std::size_t k, const Rgb& level, const DacColours& dac) {
  slots.dac[k] = level;
  slots.colour[k] = dac.at(level[0], level[1], level[2]);
}

Rgb levelsOf(const Rgb& c8) { return {dacLevel(c8[0]), dacLevel(c8[1]), dacLevel(c8[2])}; }

// Each colour moves to the mean of what it covers, picture and sprite.
void refine(const Problem& p, Slots& slots, const Plan& plan, const DacColours& dac) {
  const std::size_t kCount = slots.colour.size();
  std::vector<double> weight(kCount, 0);
  std::vector<std::array<double, 3>> sum(kCount, {0, 0, 0});
  // Below any distance, so the first unlocked pixel is taken even if it is shown exactly.
  float worst = -1;
  std::size_t worstPixel = 0;
  for (const Segment& s : plan.segments) {
    for (std::size_t i = s.start; i < s.start + s.length; ++i) {
      const Colour& x = p.pixels[i];
      weight[s.slot] += 1;
      sum[s.slot][0] += x.l;
      sum[s.slot][1] += x.a;
      sum[s.slot][2] += x.b;
      const float d = pixelCost(p, i, slots, s.slot);
      // Locked pixels are black by rule, so no colour should be drawn to them.
      if (p.locked[i] == 0 && d > worst) {
        worst = d;
        worstPixel = i;
      }
    }
  }
  for (const Colour& x : p.sprite) {
    // The sprite is not part of the plan, so each pixel is counted for the slot nearest to it now.
    // The slots move only after all sums are complete; otherwise later pixels would be assigned by
    // a half-changed palette.
    const std::size_t k = nearestSlot(slots, x);
    weight[k] += p.spriteWeight;
    sum[k][0] += p.spriteWeight * x.l;
    sum[k][1] += p.spriteWeight * x.a;
    sum[k][2] += p.spriteWeight * x.b;
  }
  // Starts at 1, since slot 0 has to stay black for the bars.
  for (std::size_t k = 1; k < kCount; ++k) {
    if (weight[k] == 0) {
      // An unused colour goes where the picture is worst.
      const Colour& x = p.pixels[worstPixel];
      setSlot(slots, k, nearestDac(x, levelsOf(srgbOf(x)), dac), dac);
      continue;
    }
    // The mean gives the least sum of squared distances for the pixels covered: two at 0.2 and one
    // at 0.5 give 0.3. The DAC can rarely show it exactly, so the nearest level is searched from
    // its rounded value.
    const Colour mean{static_cast<float>(sum[k][0] / weight[k]),
                   static_cast<float>(sum[k][1] / weight[k]),
                   static_cast<float>(sum[k][2] / weight[k])};
    setSlot(slots, k, nearestDac(mean, levelsOf(srgbOf(mean)), dac), dac);
  }
}

// Sums over the stream from its start, so the error of any stretch in any
// colour costs a few operations.
class StretchErrors {
 public:
  // sums_[i] covers the pixels before i and sums_[0] stays zero, hence the one extra entry. A
  // stretch [a, b) is then sums_[b] minus sums_[a].
  StretchErrors(const Problem& p, const Slots& slots) : slots_(slots), sums_(p.pixels.size() + 1) {
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
      const Colour& x = p.pixels[i];
      Sums s = sums_[i];
      s.l += x.l;
      s.a += x.a;
      s.b += x.b;
      // Summed in double, since best() subtracts large totals to get small errors.
      s.squares += double{x.l} * x.l + double{x.a} * x.a + double{x.b} * x.b;
      s.locked += p.locked[i];
      sums_[i + 1] = s;
    }
  }

  // The least error of pixels [a, b) in one colour, and that colour.
  std::pair<double, std::uint8_t> best(std::size_t a, std::size_t b) const {
    const Sums& x = sums_[b];
    const Sums& y = sums_[a];
    const double n = static_cast<double>(b - a);
    const double l = x.l - y.l;
    const double ca = x.a - y.a;
    const double cb = x.b - y.b;
    const double squares = x.squares - y.squares;
    // The count differs as soon as one pixel of the stretch is locked, and then only black is
    // tried.
    const bool locked = x.locked != y.locked;
    double bestError = std::numeric_limits<double>::max();
    std::uint8_t bestSlot = 0;
    for (std::size_t k = 0; k < (locked ? 1 : slots_.colour.size()); ++k) {
      const Colour& c = slots_.colour[k];
      // The squared distance multiplied out, so no pixel is visited. In one component, pixels 0.2
      // and 0.4 shown as 0.3 give 0.20 - 2 * 0.3 * 0.6 + 2 * 0.09 = 0.02, the same as 0.01 + 0.01.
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
  // Held by reference, so the slots must outlive this object.
  const Slots& slots_;
  std::vector<Sums> sums_;
};

// The price per pair lands on a plan a few pairs short of the budget, more
// where many pixels are alike and plans jump. The pairs left are spent on
// splitting the runs where a split gains most.
void spendLeftover(const Problem& p, const Slots& slots, Plan& plan, std::size_t budget) {
  const StretchErrors errors(p, slots);
  struct Split {
    double gain;
    std::size_t segment;
    // The segment's version when the split was worked out; a later change to the segment makes the
    // entry stale.
    unsigned version;
    std::uint32_t at;
    std::size_t cost;  // extra pairs: 0 or 1
    bool operator<(const Split& o) const { return gain < o.gain; }
  };
  std::vector<unsigned> version(plan.segments.size(), 0);
  std::priority_queue<Split> queue;
  // Tries every cut of segment i, with the best colour on each side, and queues the one that gains
  // most.
  auto consider = [&](std::size_t i) {
    const Segment& s = plan.segments[i];
    if (s.length < 2) return;
    const double whole = errors.best(s.start, s.start + s.length).first;
    // Gains below this are rounding in the sums, not a better picture.
    Split best{1e-7, i, version[i], 0, 0};
    for (std::uint32_t t = s.start + 1; t < s.start + s.length; ++t) {
      const double e = errors.best(s.start, t).first + errors.best(t, s.start + s.length).first;
      if (whole - e > best.gain) {
        best.gain = whole - e;
        best.at = t;
      }
    }
    // A cut lies at least one pixel after the start, so 0 can only mean that none gained enough.
    if (best.at == 0) return;
    // Cutting a run that fits one pair costs one more. Cutting kMaxRun + 10 pixels at kMaxRun
    // costs nothing, as they took two pairs already.
    best.cost = pairsFor(best.at - s.start) + pairsFor(s.start + s.length - best.at) - pairsFor(s.length);
    queue.push(best);
  };
  for (std::size_t i = 0; i < plan.segments.size(); ++i) consider(i);
  while (plan.pairs < budget && !queue.empty()) {
    const Split m = queue.top();
    queue.pop();
    // Entries are not removed from the queue when their segment changes; they are recognised here
    // and skipped.
    if (m.version != version[m.segment] || plan.pairs + m.cost > budget) continue;
    Segment& left = plan.segments[m.segment];
    const std::uint32_t end = left.start + left.length;
    const auto [leftError, leftSlot] = errors.best(left.start, m.at);
    const auto [rightError, rightSlot] = errors.best(m.at, end);
    // `left` refers into plan.segments, so it must be finished before the push_back below, which
    // may move the elements.
    left.length = m.at - left.start;
    left.slot = leftSlot;
    plan.segments.push_back({m.at, end - m.at, rightSlot});
    version.push_back(0);
    ++version[m.segment];
    plan.pairs += m.cost;
    plan.error -= m.gain;
    // Both halves may be worth splitting again, so each is offered anew.
    consider(m.segment);
    consider(plan.segments.size() - 1);
  }
  // Right halves were appended at the end, but the pairs are written in segment order, so picture
  // order has to be restored.
  std::sort(plan.segments.begin(), plan.segments.end(),
            [](const Segment& a, const Segment& b) { return a.start < b.start; });
}

}  // namespace

// Black goes in front, so colour i of the list becomes slot i + 1. Duplicates are kept, since
// dropping one would shift the slots that slotsOfRemap works out.
Slots makeSlots(std::span<const Rgb> colours8, const DacColours& dac) {
  Slots slots;
  slots.dac.push_back({0, 0, 0});
  slots.colour.push_back(dac.at(0, 0, 0));
  for (const Rgb& c : colours8) {
    const Rgb level = levelsOf(c);
    slots.dac.push_back(level);
    slots.colour.push_back(dac.at(level[0], level[1], level[2]));
  }
  return slots;
}

std::size_t nearestSlot(const Slots& slots, const Colour& colour) {
  std::size_t best = 0;
  float bestD = std::numeric_limits<float>::max();
  for (std::size_t k = 0; k < slots.colour.size(); ++k) {
    const float d = distance2(slots.colour[k], colour);
    // On a tie the lower slot wins, so black comes before an equal colour.
    if (d < bestD) {
      bestD = d;
      best = k;
    }
  }
  return best;
}

double spriteError(const Problem& problem, const Slots& slots) {
  double e = 0;
  for (const Colour& x : problem.sprite) e += distance2(x, slots.colour[nearestSlot(slots, x)]);
  return e * problem.spriteWeight;
}

// Alternates two steps: the best runs for the palette, then the best palette for the runs. The
// leftover pairs are spent once, at the end, because the next round would choose all runs again.
// `slots` is changed in place and comes back matching the plan.
Plan jointFit(const Problem& problem, Slots& slots, std::size_t budget, const DacColours& dac) {
  ShortestPath sp;
  double lambda = 1e-3;
  Plan best = fitBudget(sp, problem, slots, budget, lambda);
  // refine overwrites `slots`, so the palette of the best plan needs its own copy.
  Slots bestSlots = slots;
  double bestTotal = best.error + spriteError(problem, slots);
  for (int round = 0; round < 16; ++round) {
    refine(problem, slots, best, dac);
    Plan plan = fitBudget(sp, problem, slots, budget, lambda);
    const double total = plan.error + spriteError(problem, slots);
    // Rounding to DAC levels can make a round worse. That round is dropped, and the copy is
    // restored below.
    if (total >= bestTotal) break;
    // A gain under a thousandth is still kept but ends the search: from 100, a total of 99.95
    // stops, 99.5 goes on.
    const bool small = total > bestTotal * 0.999;
    bestTotal = total;
    best = std::move(plan);
    bestSlots = slots;
    if (small) break;
  }
  // Must come before spendLeftover, which picks the colours of the split runs from these slots.
  slots = bestSlots;
  spendLeftover(problem, slots, best, budget);
  return best;
}

// Takes the slots as given and cuts a run at each change of slot and at kMaxRun, so every segment
// is exactly one pair and the number of segments is the number of pairs.
Plan runsOf(const Problem& problem, const Slots& slots, std::span<const std::uint8_t> slotOfPixel) {
  Plan plan;
  const std::size_t n = slotOfPixel.size();
  for (std::size_t i = 0; i < n;) {
    std::size_t end = i + 1;
    while (end < n && end - i < kMaxRun && slotOfPixel[end] == slotOfPixel[i]) ++end;
    plan.segments.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end - i),
                             slotOfPixel[i]});
    for (std::size_t j = i; j < end; ++j) plan.error += pixelCost(problem, j, slots, slotOfPixel[i]);
    i = end;
  }
  plan.pairs = plan.segments.size();
  return plan;
}

// Starts with the runs as they fall and keeps joining the two neighbours whose union adds the
// least error. Each merge saves one pair. It ends at the budget, or earlier if no two neighbours
// fit into one pair.
Plan greedyMerge(const Problem& problem, const Slots& slots,
                 std::span<const std::uint8_t> slotOfPixel, std::size_t budget) {
  const Plan start = runsOf(problem, slots, slotOfPixel);
  struct Run {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    // Sums of the pixels' components, and with sum2 of their squares, let the error of a union be
    // found without visiting its pixels.
    std::array<double, 3> sum{};
    double sum2 = 0;
    double error = 0;
    std::uint8_t slot = 0;
    bool locked = false;
    // The runs form a linked list by index, so absorbing one moves nothing in the vector and
    // references into it stay valid.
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
      run.error += pixelCost(problem, i, slots, s.slot);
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
    // The error of the union in its best slot less the errors the two runs have now: 0.02 and 0.03
    // against 0.09 together give 0.04.
    double added;
    std::size_t left;
    unsigned leftVersion;
    unsigned rightVersion;
    std::uint8_t slot;
    bool operator>(const Merge& o) const { return added > o.added; }
  };
  std::priority_queue<Merge, std::vector<Merge>, std::greater<>> queue;
  auto consider = [&](std::size_t l) {
    if (l == none || runs[l].next == none) return;
    const Run& a = runs[l];
    const Run& b = runs[a.next];
    // A longer union would still take two pairs and save nothing.
    if (a.length + b.length > kMaxRun) return;
    const std::array<double, 3> sum{a.sum[0] + b.sum[0], a.sum[1] + b.sum[1], a.sum[2] + b.sum[2]};
    const double n = a.length + b.length;
    const bool locked = a.locked || b.locked;
    double best = std::numeric_limits<double>::max();
    std::size_t bestSlot = 0;
    for (std::size_t k = 0; k < slots.colour.size(); ++k) {
      // With a locked pixel on either side the union can only be black.
      if (locked && k != 0) continue;
      const double e = errorIn(n, sum, a.sum2 + b.sum2, k);
      if (e < best) {
        best = e;
        bestSlot = k;
      }
    }
    queue.push({best - a.error - b.error, l, a.version, b.version,
                static_cast<std::uint8_t>(bestSlot)});
  };
  for (std::size_t r = 0; r < runs.size(); ++r) consider(r);
  std::size_t count = runs.size();
  while (count > budget && !queue.empty()) {
    const Merge m = queue.top();
    queue.pop();
    Run& a = runs[m.left];
    // A queued merge is out of date if its left run was absorbed or has grown since; the test on b
    // below does the same for the right run.
    if (!a.alive || a.version != m.leftVersion || a.next == none) continue;
    Run& b = runs[a.next];
    if (b.version != m.rightVersion) continue;
    a.length += b.length;
    for (int c = 0; c < 3; ++c) a.sum[c] += b.sum[c];
    a.sum2 += b.sum2;
    // Gives the union's own error again, as `added` was measured against these two.
    a.error = a.error + b.error + m.added;
    a.slot = m.slot;
    a.locked = a.locked || b.locked;
    ++a.version;
    b.alive = false;
    a.next = b.next;
    if (b.next != none) runs[b.next].prev = m.left;
    --count;
    // The grown run has a new version, which voids the queued merges on both sides, so the pairs
    // with its left and right neighbours are worked out afresh.
    consider(a.prev);
    consider(m.left);
  }
  Plan plan;
  // Only right-hand runs are absorbed, so run 0 survives and the list can be followed from it. The
  // bound covers an empty picture.
  for (std::size_t r = 0; r != none && r < runs.size(); r = runs[r].next) {
    const Run& run = runs[r];
    plan.segments.push_back({run.start, run.length, run.slot});
    plan.error += run.error;
  }
  plan.pairs = plan.segments.size();
  return plan;
}

}  // namespace zelmot::fit
