#include "threshold_envelope.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "threshold_quantile.hpp"
#include "uplim/faithful/numerics.hpp"

namespace uplim::tablegen::thresholds {
namespace {

// Added to a requirement that comes from an atom's curve, in grid steps
// (1e-7 in the threshold): covers what a concave deficit can exceed its
// values at the required points by in between (below 1e-3 steps).
constexpr double kMargin = 0.01;
// Requirements from the quantiles at the samples and the straight lines
// between them are met when the chord is short of them by no more than this
// (1e-11 in the threshold, the rounding of the reader's interpolation), so
// that a node is not raised by a step for a chord that meets them exactly.
constexpr double kLinearTolerance = 1e-6;

// A point at which the chord must reach `bound` (grid steps), plus `margin`.
struct BoundPoint {
  double mu;
  double bound;
  double margin;
};

// Atoms below this level cannot meet a threshold, which is never below CL >= 0.8.
constexpr double kLowestAtom = 0.5;

// The grid steps of every atom at one mean, for n = 0, 1, ... while the atom
// is at least kLowestAtom: decreasing in n.
std::vector<std::int64_t> atom_steps(double mu) {
  std::vector<std::int64_t> steps;
  for (std::int64_t n = 0;; ++n) {
    const double a = atom_level(n, mu);
    if (a < kLowestAtom) break;
    steps.push_back(round_up_to_grid(a));
  }
  return steps;
}

// Smallest n with steps[n] <= k (steps decreasing); steps.size() if none.
std::int64_t first_at_or_below(const std::vector<std::int64_t>& steps, std::int64_t k) {
  return std::partition_point(steps.begin(), steps.end(), [&](std::int64_t s) { return s > k; }) -
         steps.begin();
}
// Largest n with steps[n] >= k; -1 if none.
std::int64_t last_at_or_above(const std::vector<std::int64_t>& steps, std::int64_t k) {
  return (std::partition_point(steps.begin(), steps.end(), [&](std::int64_t s) { return s >= k; }) -
          steps.begin()) -
         1;
}

// The bound R at kPointsPerStretch - 1 points strictly between samples i and
// i + 1 (as (mu, R in grid steps) pairs), from the rules at the top of the header.
void stretch_bound(const QuantilePath& path, std::size_t i,
                   const std::vector<std::vector<std::int64_t>>& atoms,
                   std::vector<BoundPoint>& points, EnvelopeStats& stats) {
  const double mu0 = path.means[i], mu1 = path.means[i + 1];
  const std::int64_t k0 = path.steps[i], k1 = path.steps[i + 1];
  const auto& a0 = atoms[i];
  const auto& a1 = atoms[i + 1];
  // Atoms rising through the quantile: at or below it at i, at or above it at i + 1.
  const std::int64_t rise_lo = first_at_or_below(a0, k0);
  const std::int64_t rise_hi =
      std::min<std::int64_t>(last_at_or_above(a1, k1), static_cast<std::int64_t>(a0.size()) - 1);
  // Atoms falling through it: at or above at i, at or below at i + 1.
  const std::int64_t fall_lo = first_at_or_below(a1, k1);
  const std::int64_t fall_hi =
      std::min<std::int64_t>(last_at_or_above(a0, k0), static_cast<std::int64_t>(a1.size()) - 1);
  bool falling = false;
  for (std::int64_t n = fall_lo; n <= fall_hi; ++n) {
    if (!(n >= rise_lo && n <= rise_hi)) falling = true;
  }
  if (falling) ++stats.falling_meetings;
  // How far the quantile may move after an atom has passed it: its change to
  // the next sample, and one grid step for the rounding.
  const std::int64_t drift =
      1 + (i + 2 < path.steps.size() ? std::llabs(path.steps[i + 2] - k1) : 0);
  for (int j = 1; j < kPointsPerStretch; ++j) {
    const double t = static_cast<double>(j) / kPointsPerStretch;
    const double mu = mu0 + t * (mu1 - mu0);
    const double line = static_cast<double>(k0) + t * static_cast<double>(k1 - k0);
    double r = line;
    if (falling) r = std::max(r, static_cast<double>(std::max(k0, k1)));
    for (std::int64_t n = rise_lo; n <= rise_hi; ++n) {
      double v = atom_level(n, mu) * static_cast<double>(kGridPerUnit);
      if (a1[static_cast<std::size_t>(n)] != k1) v = std::min(v, static_cast<double>(k1 + drift));
      r = std::max(r, v);
    }
    points.push_back({mu, r, r > line ? kMargin : -kLinearTolerance});
  }
}

}  // namespace

double atom_level(std::int64_t n, double mu) {
  const double a = static_cast<double>(n) + 1;
  return uplim::GAMDIS(mu, a);
}

Raise least_raise(const std::vector<Requirement>& requirements) {
  double r0_min = 0, r0_max = 0;
  bool any = false;
  for (const auto& q : requirements) {
    if (q.deficit <= 0) continue;
    any = true;
    if (q.s <= 0) r0_min = std::max(r0_min, q.deficit);
    if (q.s < 1) r0_max = std::max(r0_max, q.deficit / (1 - q.s));
  }
  if (!any) return {};
  r0_max = std::max(r0_max, r0_min);
  // The least right raise that goes with a left raise r0.
  const auto right_for = [&](double r0) {
    double r1 = 0;
    for (const auto& q : requirements) {
      if (q.s > 0) r1 = std::max(r1, (q.deficit - (1 - q.s) * r0) / q.s);
    }
    return r1;
  };
  // r0 + right_for(r0) is convex in r0: a golden-section search on the real
  // problem, then the integers next to its optimum and at both ends.
  double lo = r0_min, hi = r0_max;
  const double g = (std::sqrt(5.0) - 1) / 2;
  for (int it = 0; it < 100 && hi - lo > 1e-6; ++it) {
    const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    if (a + right_for(a) <= b + right_for(b)) {
      hi = b;
    } else {
      lo = a;
    }
  }
  const auto first = static_cast<std::int64_t>(std::ceil(r0_min));
  const auto last = static_cast<std::int64_t>(std::ceil(r0_max));
  // Where the sum is flat, the balanced raise (r0 = right_for(r0); r0 -
  // right_for(r0) increases with r0) has the least larger raise.
  double b_lo = r0_min, b_hi = r0_max;
  for (int it = 0; it < 100 && b_hi - b_lo > 1e-6; ++it) {
    const double mid = 0.5 * (b_lo + b_hi);
    if (mid < right_for(mid)) {
      b_lo = mid;
    } else {
      b_hi = mid;
    }
  }
  std::vector<std::int64_t> candidates = {first, last};
  for (const double x : {lo, b_lo}) {
    for (auto c = static_cast<std::int64_t>(std::floor(x)) - 1; c <= std::ceil(x) + 1; ++c) {
      if (c >= first && c <= last) candidates.push_back(c);
    }
  }
  Raise best{0, 0};
  bool found = false;
  for (std::int64_t r0 : candidates) {
    const auto r1 = static_cast<std::int64_t>(
        std::max(0.0, std::ceil(right_for(static_cast<double>(r0)) - 1e-9)));
    const Raise r{r0, r1};
    const bool better = !found || r.left + r.right < best.left + best.right ||
                        (r.left + r.right == best.left + best.right &&
                         std::max(r.left, r.right) < std::max(best.left, best.right));
    if (better) {
      best = r;
      found = true;
    }
  }
  return best;
}

std::vector<std::int64_t> envelope_nodes(const QuantilePath& path, std::size_t intervals,
                                         EnvelopeStats* stats) {
  if (path.means.size() != path.steps.size() || path.nodes.empty() ||
      intervals + 1 > path.nodes.size()) {
    throw std::invalid_argument("envelope_nodes: inconsistent path");
  }
  EnvelopeStats local;
  EnvelopeStats& st = stats ? *stats : local;
  std::vector<std::vector<std::int64_t>> atoms(path.means.size());
  const std::size_t last_sample = path.nodes[intervals];
  for (std::size_t i = 0; i <= last_sample; ++i) atoms[i] = atom_steps(path.means[i]);

  std::vector<std::int64_t> raise(path.nodes.size(), 0);
  std::vector<BoundPoint> points;
  std::vector<Requirement> requirements;
  for (std::size_t b = 0; b < intervals; ++b) {
    const std::size_t i0 = path.nodes[b], i1 = path.nodes[b + 1];
    const double mu0 = path.means[i0], mu1 = path.means[i1];
    const auto v0 = static_cast<double>(path.steps[i0]);
    const auto v1 = static_cast<double>(path.steps[i1]);
    points.clear();
    for (std::size_t i = i0; i < i1; ++i) {
      if (i > i0) {
        points.push_back({path.means[i], static_cast<double>(path.steps[i]), -kLinearTolerance});
      }
      stretch_bound(path, i, atoms, points, st);
    }
    requirements.clear();
    for (const BoundPoint& p : points) {
      const double s = (p.mu - mu0) / (mu1 - mu0);
      requirements.push_back({s, p.bound + p.margin - ((1 - s) * v0 + s * v1)});
    }
    const Raise r = least_raise(requirements);
    raise[b] = std::max(raise[b], r.left);
    raise[b + 1] = std::max(raise[b + 1], r.right);
  }
  std::vector<std::int64_t> values(path.nodes.size());
  for (std::size_t b = 0; b < path.nodes.size(); ++b) {
    values[b] = path.steps[path.nodes[b]] + raise[b];
    if (raise[b] > 0) {
      ++st.raised_nodes;
      st.largest_raise = std::max(st.largest_raise, raise[b]);
      st.total_raise += raise[b];
    }
  }
  return values;
}

}  // namespace uplim::tablegen::thresholds
