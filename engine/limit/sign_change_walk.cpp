#include "limit/sign_change_walk.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "diagnostics/warnings.hpp"
#include "limit/limit_search.hpp"
#include "limit/status_words.hpp"
#include "limit/widest_level.hpp"
#include "numerics/numerics_core.hpp"
#include "uplim/detail/rzero_impl.hpp"
#include "uplim/detail/table_grids.hpp"

namespace uplim::detail {
namespace {

// Twice a bound on the error of a computed GAMDIS: each of its forms stops
// where the next term is below 1e-5 of its sum, and the terms left out add a
// few times that (docs/solver.md); a level is at most 1.
constexpr double kGamdisMargin = 2e-4;
// The roundings of one interpolation of the thresholds, far above them.
constexpr double kThresholdMargin = 1e-12;
// Counts above this take GAMDIS in the coarse level table.
constexpr std::int64_t kCoarseCounts = 50;
constexpr std::int64_t kFineCounts = 5;
constexpr double kFineTop = 12;

// Whether a level table gives count m the level at x = mu, GAMDIS(mu, m + 1),
// in every cell that a mean of [p, q] falls in: a cell whose two grid means
// have fewer than two levels gives its second level instead.
template <class Table>
bool full_level_is_gamdis(const Table& t, std::int64_t sections, double cells_per_unit,
                          std::int64_t m, double p, double q) {
  const auto cell = [&](double mu) {
    const auto i = static_cast<std::int64_t>(cells_per_unit * std::log(mu) + 1);
    return std::clamp<std::int64_t>(i, 1, sections - 1);
  };
  // Below a mean of 1 and from the last grid mean on, GAMDIS serves; the
  // clamp makes the cells at the ends part of the check anyway.
  for (std::int64_t i = cell(std::max(p, 1.0)); i <= cell(q); ++i) {
    if (std::min(t.nlev[i][m], t.nlev[i + 1][m]) <= 1) return false;
  }
  return true;
}

// Calls visit(lower, upper) for each pair of adjacent means in (p, q)
// between which the level of count m at x = f mu, from the table's cell
// interpolation, changes its parabola (x passes a node, or the midpoint of
// the outer nodes of two candidate parabolas) or its cell: the level can jump
// there, and a dip of the objective below 0 next to a jump can be narrower
// than a step. The crossing is solved by bisection on the very expressions
// the level routine compares, so lower and upper lie on the two sides.
template <class Table, class Visit>
void level_switches(const Table& t, std::int64_t sections, double cells_per_unit, std::int64_t m,
                    double f, double p, double q, Visit&& visit) {
  if (!(p >= 1) || !(q < t.mutab[sections])) return;  // GAMDIS alone below and above
  const auto cell = [&](double mu) {
    const auto i = static_cast<std::int64_t>(cells_per_unit * std::log(mu) + 1);
    return std::clamp<std::int64_t>(i, 1, sections - 1);
  };
  // The last mean before mu's cell changes, and the first after, by
  // bisection on the cell rule itself (a cell ends where trunc of the scaled
  // log changes, not at the table's rounded grid mean).
  const auto split = [&](auto&& same, double lo, double hi) {
    while (true) {
      const double mid = lo + (hi - lo) / 2;
      if (!(mid > lo && mid < hi)) return std::pair{lo, hi};
      (same(mid) ? lo : hi) = mid;
    }
  };
  for (double a = p; a < q;) {
    const std::int64_t i = cell(a);
    double b = q, next = q;
    if (cell(q) != i) {
      // The cell ends where ln mu = i / cells. Away from there, by far more
      // than the error of a computed log, the rule's answer is known without
      // the log: the bisection takes the same steps.
      const double boundary = std::exp(static_cast<double>(i) / cells_per_unit);
      const auto same_cell = [&](double mu) {
        if (mu < boundary * (1 - 1e-9)) return true;
        if (mu > boundary * (1 + 1e-9)) return false;
        return cell(mu) == i;
      };
      std::tie(b, next) = split(same_cell, a, q);
      visit(b, next);
    }
    const std::int64_t n = std::min(t.nlev[i][m], t.nlev[i + 1][m]);
    const double ln_low = t.lnmutab[i], ln_high = t.lnmutab[i + 1];
    // Node k at mean mu (ln mu = L), as the level routine forms it; node
    // n + 1 is mu.
    const auto X = [&](std::int64_t k, double mu, double L) {
      if (k == n + 1) return mu;
      const double lo = t.xtab[i][k][m], hi = t.xtab[i + 1][k][m];
      return lo + (L - ln_low) * (hi - lo) / (ln_high - ln_low);
    };
    const double from = a;
    a = next;
    if (n <= 1 || !(from < b)) continue;
    const double ln_from = std::log(from), ln_b = std::log(b);
    const auto crossing = [&](auto&& g) {
      const bool at_from = g(from, ln_from) > 0;
      if (at_from == (g(b, ln_b) > 0)) return;
      const auto [lo, hi] =
          split([&](double mu) { return (g(mu, std::log(mu)) > 0) == at_from; }, from, b);
      visit(lo, hi);
    };
    // Nodes and midpoints rise with their index (the levels rise), so x is
    // above those of the first few indices and below the rest at each end:
    // only the indices between the two ends' divides change sides.
    const auto divide = [&](std::int64_t first, std::int64_t last, auto&& above) {
      while (first <= last) {
        const std::int64_t mid = first + (last - first) / 2;
        if (above(mid)) {
          first = mid + 1;
        } else {
          last = mid - 1;
        }
      }
      return first;  // the first index that x is not above
    };
    const auto node_divide = [&](double mu, double L) {
      return divide(1, n, [&](std::int64_t k) { return f * mu - X(k, mu, L) > 0; });
    };
    const auto midpoint_divide = [&](double mu, double L) {
      return divide(3, n - 1, [&](std::int64_t l) {
        return (f * mu - X(l - 2, mu, L)) - (X(l + 1, mu, L) - f * mu) > 0;
      });
    };
    const std::int64_t node_from = node_divide(from, ln_from), node_b = node_divide(b, ln_b);
    for (std::int64_t k = std::min(node_from, node_b); k < std::max(node_from, node_b); ++k) {
      crossing([&](double mu, double L) { return f * mu - X(k, mu, L); });
    }
    const std::int64_t mid_from = midpoint_divide(from, ln_from), mid_b = midpoint_divide(b, ln_b);
    for (std::int64_t l = std::min(mid_from, mid_b); l < std::max(mid_from, mid_b); ++l) {
      crossing([&](double mu, double L) {
        return (f * mu - X(l - 2, mu, L)) - (X(l + 1, mu, L) - f * mu);
      });
    }
  }
}

// Calls visit(mu) for every mean in (p, q) at which the threshold's
// interpolation changes piece.
template <class Visit>
void threshold_nodes(const ThresholdView& view, double p, double q, Visit&& visit) {
  const auto node = [&](double mu) {
    if (mu > p && mu < q) visit(mu);
  };
  // The rows of the fine table (1.6 to 12.1, 1/80 apart), the blocks of the
  // low-mean table (1/40, 1/20 and 1/10 apart), each cut from both sides.
  if (p < 12.1) {
    for (auto n = std::max<std::int64_t>(
             1, static_cast<std::int64_t>(std::floor(fine_threshold_row_position(p))));
         n <= 840; ++n) {
      const double mu = fine_threshold_row_mean(n);
      if (mu >= q) break;
      node(mu);
    }
  }
  for (auto b = std::max<std::int64_t>(
           1, static_cast<std::int64_t>(std::floor(low_threshold_block_position(p))) - 1);
       b <= 730; ++b) {
    const double mu = low_threshold_block_mean(b);
    if (mu >= q) break;
    node(mu);
  }
  // The cuts and the means just above them.
  static const double cuts[] = {1.6,
                                std::nextafter(1.6, 2.0),
                                fine_threshold_top_mean,
                                std::nextafter(fine_threshold_top_mean, 13.0),
                                low_threshold_top_mean,
                                std::nextafter(low_threshold_top_mean, 55.0)};
  for (const double cut : cuts) node(cut);
  if (!view.use_low || !view.use_fine) {
    // The log-mean blocks serve where a low-mean table is switched off.
    const ThresholdTable& c = *view.com;
    for (std::int64_t j = 1; j <= c.nmu; ++j) node(c.mutab[j]);
  }
}

// A range of values, for bounds over a stretch of means.
struct Range {
  double lo, hi;
};
Range operator*(Range a, Range b) {
  const double p[] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
  return {*std::min_element(p, p + 4), *std::max_element(p, p + 4)};
}
// b must not contain 0.
Range operator/(Range a, Range b) {
  return a * Range{1 / b.hi, 1 / b.lo};
}
Range operator+(double a, Range b) {
  return {a + b.lo, a + b.hi};
}
Range operator+(Range a, Range b) {
  return {a.lo + b.lo, a.hi + b.hi};
}
Range scaled(Range a, double s) {
  return s >= 0 ? Range{a.lo * s, a.hi * s} : Range{a.hi * s, a.lo * s};
}

// The range over t in [tp, tq] of u f e^t - (alpha + beta t) for u = 1 or
// -1: convex or concave in t, so its extremes are at the ends and at the
// stationary point f e^t = beta.
// ep and eq are e^tp and e^tq, computed once by the caller.
Range exp_minus_line(double u, double f, double alpha, double beta, double tp, double tq, double ep,
                     double eq) {
  const auto at = [&](double t) { return u * (f * std::exp(t) - (alpha + beta * t)); };
  const double at_p = u * (f * ep - (alpha + beta * tp)), at_q = u * (f * eq - (alpha + beta * tq));
  double lo = std::min(at_p, at_q), hi = std::max(at_p, at_q);
  if (beta > 0 && f > 0) {
    const double t = std::log(beta / f);
    if (t > tp && t < tq) {
      lo = std::min(lo, at(t));
      hi = std::max(hi, at(t));
    }
  }
  return {lo, hi};
}

// The range of the level of count m at x = f mu + shift over mu in [p, q]
// (1 <= p, q at most the mean cut, both in one cell of the table that
// serves them), before the routine clips it to [0, cfull]; `fixed` when the
// cell has fewer than two levels (the level is then the table's second one);
// `none` when no range is proven: the node choice of the level routine is
// shown to be the same over [p, q] (every comparison it makes keeps its
// side), and the chosen parabola is bounded with the ranges of its
// differences.
struct LevelRange {
  enum class Kind { none, fixed, parabola } kind = Kind::none;
  Range level{0, 0};
};
template <class Table>
LevelRange level_range_in_table(const Table& t, std::int64_t sections, double cells_per_unit,
                                std::int64_t m, double f, double shift, double p, double q) {
  const LevelRange none;
  if (!(p >= 1) || !(q < t.mutab[sections])) return none;
  const auto cell = [&](double mu) {
    const auto i = static_cast<std::int64_t>(cells_per_unit * std::log(mu) + 1);
    return std::clamp<std::int64_t>(i, 1, sections - 1);
  };
  const std::int64_t i = cell(p);
  if (cell(q) != i) return none;
  // 0 < x <= 0.99999 mu throughout (x is linear in mu), so the table
  // serves.
  for (const double mu : {p, q}) {
    const double x = f * mu + shift;
    if (!(x > 0 && x < 0.99998 * mu)) return none;
  }
  const std::int64_t n = std::min(t.nlev[i][m], t.nlev[i + 1][m]);
  if (n <= 1) return {LevelRange::Kind::fixed, {t.cllev[2], t.cllev[2]}};
  const double ln_low = t.lnmutab[i], ln_high = t.lnmutab[i + 1];
  for (std::int64_t k = 1; k < n; ++k) {
    if (!(t.xtab[i][k][m] < t.xtab[i][k + 1][m] && t.xtab[i + 1][k][m] < t.xtab[i + 1][k + 1][m])) {
      return none;
    }
  }
  // Node k is alpha + beta t in t = ln mu.
  const auto beta = [&](std::int64_t k) {
    return (t.xtab[i + 1][k][m] - t.xtab[i][k][m]) / (ln_high - ln_low);
  };
  const auto alpha = [&](std::int64_t k) { return t.xtab[i][k][m] - ln_low * beta(k); };
  const double tp = std::log(p), tq = std::log(q);
  const double ep = std::exp(tp), eq = std::exp(tq);
  // x - X(k) over the stretch; its side must not change.
  const auto side = [&](std::int64_t k) {
    return exp_minus_line(1, f, alpha(k) - shift, beta(k), tp, tq, ep, eq);
  };
  // A side is kept only with room for the roundings by which these forms
  // differ from the routine's own (e^t for mu, alpha + beta t for its node).
  const auto strictly = [](Range r) {
    constexpr double kRoom = 1e-9;
    return r.lo > kRoom ? 1 : (r.hi < -kRoom ? -1 : 0);
  };
  // The first node that x is not above (n + 1 if none), the same at both
  // ends; nodes rise with k, so x keeps its side of every node when it
  // keeps it of the two around the divide.
  const auto divide = [&](double mu, double L) {
    std::int64_t k = 1;
    while (k <= n && f * mu + shift - (alpha(k) + beta(k) * L) > 0) ++k;
    return k;
  };
  const std::int64_t d = divide(p, tp);
  if (divide(q, tq) != d) return none;
  if (d > 1 && strictly(side(d - 1)) <= 0) return none;
  if (d <= n && strictly(side(d)) >= 0) return none;
  std::int64_t j;
  bool straight = false;
  if (d == 1) {
    j = 1;
    straight = true;
  } else if (d == 2) {
    j = 1;  // x <= X(2)
  } else if (d == n + 1) {
    return none;  // x >= X(n): the parabola through (mu, cfull)
  } else {
    const std::int64_t l = std::max<std::int64_t>(d, 3);
    if (l + 1 > n) return none;
    const int mid = strictly(exp_minus_line(1, 2 * f, alpha(l - 2) + alpha(l + 1) - 2 * shift,
                                            beta(l - 2) + beta(l + 1), tp, tq, ep, eq));
    if (mid == 0) return none;
    j = mid > 0 ? l - 1 : l - 2;
    if (j + 2 > n) return none;
  }
  const auto line = [&](std::int64_t a, std::int64_t b) {  // X(a) - X(b)
    const double da = alpha(a) - alpha(b), db = beta(a) - beta(b);
    return Range{std::min(da + db * tp, da + db * tq), std::max(da + db * tp, da + db * tq)};
  };
  const double A = t.cllev[j], B = t.cllev[j + 1];
  const Range x_a = side(j);
  Range level;
  if (straight) {
    level = A + scaled(x_a / line(j + 1, j), B - A);
  } else {
    const double C = t.cllev[j + 2];
    const Range b_x = scaled(side(j + 1), -1), x_c = side(j + 2);
    const Range b_c = line(j + 1, j + 2), c_a = line(j + 2, j), b_a = line(j + 1, j);
    if (!(b_c.hi < 0 && c_a.lo > 0 && b_a.lo > 0)) return none;
    level = A + (x_a / b_c) * (scaled(b_x / c_a, C - A) + scaled(x_c / b_a, B - A));
  }
  return {LevelRange::Kind::parabola, level};
}

// A lower bound of the level on [p, q] from its range, or -1. The routine
// clips to [0, cfull]; roundings are far below the margin.
template <class Table>
double level_floor_in_table(const Table& t, std::int64_t sections, double cells_per_unit,
                            std::int64_t m, double f, double shift, double p, double q,
                            double cfull_floor) {
  const LevelRange r = level_range_in_table(t, sections, cells_per_unit, m, f, shift, p, q);
  switch (r.kind) {
    case LevelRange::Kind::none:
      return -1;
    case LevelRange::Kind::fixed:
      return r.level.lo;
    case LevelRange::Kind::parabola:
      break;
  }
  return std::min(std::max(r.level.lo, 0.0), cfull_floor) - 1e-10;
}

}  // namespace

double count_level_floor(const TableSource& tables, std::int64_t m, double f, double shift,
                         double p, double q) {
  if (!(p > 0 && p <= q && q <= low_threshold_top_mean)) return -1;
  GammaStatus status;
  const double cfull = gamdis(p, static_cast<double>(m) + 1, status);
  if (status != GammaStatus::ok) return -1;
  // P(m + 1, mu) rises with mu; a computed level is within half the margin.
  const double cfull_floor = cfull - kGamdisMargin;
  if (m > kCoarseCounts) return cfull_floor;
  const FineLevelTable* fine = tables.fine_levels();
  if (fine != nullptr && m <= kFineCounts && p <= kFineTop) {
    if (q > kFineTop) return -1;
    return level_floor_in_table(*fine, 51, 20.0, m, f, shift, p, q, cfull_floor);
  }
  return level_floor_in_table(tables.levels(), 41, 10.0, m, f, shift, p, q, cfull_floor);
}

double level_at_full_ceiling(std::int64_t m, double q) {
  GammaStatus status;
  const double cfull = gamdis(q, static_cast<double>(m) + 1, status);
  if (status != GammaStatus::ok) return HUGE_VAL;
  return cfull + kGamdisMargin;
}

namespace {

// The range over mu in [p, q] of u (f mu - (alpha + beta ln mu)) for u = 1
// or -1, with tp = ln p and tq = ln q: f mu - beta ln mu is convex in mu for
// beta > 0 and monotone otherwise, so the extremes are at the ends and at
// mu = beta / f.
Range mean_minus_line(double u, double f, double alpha, double beta, double p, double q, double tp,
                      double tq) {
  const double a = u * (f * p - (alpha + beta * tp)), b = u * (f * q - (alpha + beta * tq));
  Range r{std::min(a, b), std::max(a, b)};
  if (beta > 0 && f > 0) {
    const double mu = beta / f;
    if (mu > p && mu < q) {
      const double v = u * (beta - (alpha + beta * std::log(mu)));
      r.lo = std::min(r.lo, v);
      r.hi = std::max(r.hi, v);
    }
  }
  return r;
}

// The range over mu in [p, q] (p >= 1, one cell of the table) of the level
// of count m at x = f mu + shift (0 <= f <= 1, x in (0, 0.99998 mu) at both
// ends, so throughout), whatever parabola the
// routine chooses at each mean: every choice that a comparison left open by
// the ranges of its differences allows is bounded on the whole stretch, and
// the ranges are joined. cfull is the range of the level at x = mu there.
// None where a cell has too few levels (its level is the second one).
template <class Table>
std::optional<Range> level_envelope_in_cell(const Table& t, std::int64_t sections,
                                            double cells_per_unit, std::int64_t m, double f,
                                            double shift, double p, double q, Range cfull) {
  if (!(p >= 1) || !(q < t.mutab[sections])) return std::nullopt;
  const auto cell = [&](double mu) {
    const auto i = static_cast<std::int64_t>(cells_per_unit * std::log(mu) + 1);
    return std::clamp<std::int64_t>(i, 1, sections - 1);
  };
  const std::int64_t i = cell(p);
  if (cell(q) != i) return std::nullopt;
  for (const double mu : {p, q}) {
    const double x = f * mu + shift;
    if (!(x > 0 && x < 0.99998 * mu)) return std::nullopt;
  }
  const std::int64_t n = std::min(t.nlev[i][m], t.nlev[i + 1][m]);
  // Too few levels: the second level, not clipped.
  if (n <= 1) return std::nullopt;
  for (std::int64_t k = 1; k < n; ++k) {
    if (!(t.xtab[i][k][m] < t.xtab[i][k + 1][m] && t.xtab[i + 1][k][m] < t.xtab[i + 1][k + 1][m])) {
      return std::nullopt;
    }
  }
  const double ln_low = t.lnmutab[i], ln_high = t.lnmutab[i + 1];
  const auto beta = [&](std::int64_t k) {
    return (t.xtab[i + 1][k][m] - t.xtab[i][k][m]) / (ln_high - ln_low);
  };
  const auto alpha = [&](std::int64_t k) { return t.xtab[i][k][m] - ln_low * beta(k); };
  const double tp = std::log(p), tq = std::log(q);
  // x - X(k); node n + 1 is mu itself.
  const auto side = [&](std::int64_t k) {
    if (k == n + 1) return Range{(f - 1) * q + shift, (f - 1) * p + shift};
    return mean_minus_line(1, f, alpha(k) - shift, beta(k), p, q, tp, tq);
  };
  // X(a) - X(b) for a, b <= n + 1.
  const auto line = [&](std::int64_t a, std::int64_t b) {
    if (a == n + 1) return mean_minus_line(1, 1, alpha(b), beta(b), p, q, tp, tq);
    if (b == n + 1) return mean_minus_line(-1, 1, alpha(a), beta(a), p, q, tp, tq);
    const double da = alpha(a) - alpha(b), db = beta(a) - beta(b);
    return Range{std::min(da + db * tp, da + db * tq), std::max(da + db * tp, da + db * tq)};
  };
  const auto level_of = [&](std::int64_t k) {
    return k == n + 1 ? cfull : Range{t.cllev[k], t.cllev[k]};
  };
  const auto strictly = [](Range r) {
    constexpr double kRoom = 1e-9;
    return r.lo > kRoom ? 1 : (r.hi < -kRoom ? -1 : 0);
  };
  Range out{HUGE_VAL, -HUGE_VAL};
  bool bounded = true;
  // The parabola through nodes j, j + 1, j + 2 (or the line through j and
  // j + 1), as the routine forms it.
  const auto join = [&](std::int64_t j, bool straight) {
    const Range A = level_of(j), B = level_of(j + 1);
    const Range B_A = B + scaled(A, -1);
    const Range x_a = side(j);
    Range level;
    if (straight) {
      const Range b_a = line(j + 1, j);
      if (!(b_a.lo > 0)) {
        bounded = false;
        return;
      }
      level = A + (x_a / b_a) * B_A;
    } else {
      const Range C = level_of(j + 2);
      const Range b_x = scaled(side(j + 1), -1), x_c = side(j + 2);
      const Range b_c = line(j + 1, j + 2), c_a = line(j + 2, j), b_a = line(j + 1, j);
      if (!(b_c.hi < 0 && c_a.lo > 0 && b_a.lo > 0)) {
        bounded = false;
        return;
      }
      level = A + (x_a / b_c) * ((b_x / c_a) * (C + scaled(A, -1)) + (x_c / b_a) * B_A);
    }
    out.lo = std::min(out.lo, level.lo);
    out.hi = std::max(out.hi, level.hi);
  };
  // The first node that x is not above lies between these at every mean.
  std::int64_t d_lo = n + 1, d_hi = n + 1;
  for (std::int64_t k = n; k >= 1; --k) {
    const int s = strictly(side(k));
    if (s <= 0) d_lo = k;
    if (s < 0) d_hi = k;
  }
  for (std::int64_t d = d_lo; d <= d_hi && bounded; ++d) {
    if (d == 1) {
      join(1, true);
    } else if (d == 2) {
      join(1, false);
    } else if (d == n + 1) {
      join(n - 1, false);
    } else {
      // l = d: the midpoint test between X(l - 2) and X(l + 1).
      const std::int64_t l = d;
      const int mid = strictly(side(l - 2) + scaled(side(l + 1), 1));
      if (mid >= 0) join(l - 1, false);
      if (mid <= 0) join(l - 2, false);
    }
  }
  if (!bounded) return std::nullopt;
  return out;
}

}  // namespace

ScanLevelBounds scan_level_bounds(const TableSource& tables, std::int64_t m, double f, double shift,
                                  double p, double q) {
  ScanLevelBounds none{-1, HUGE_VAL};
  if (!(p > 0 && p <= q && q <= low_threshold_top_mean && f >= 0 && f <= 1)) return none;
  GammaStatus status;
  const double at_q = gamdis(q, static_cast<double>(m) + 1, status);
  if (status != GammaStatus::ok) return none;
  const double at_p = gamdis(p, static_cast<double>(m) + 1, status);
  if (status != GammaStatus::ok) return none;
  // P(m + 1, mu) rises with mu; a computed level is within half the margin.
  const Range cfull = {at_p - kGamdisMargin, at_q + kGamdisMargin};
  // GAMDIS's level throughout: above the table's counts, and below a mean of
  // 1, where x > 0 (x is linear in the mean; at x <= 0 the level is 0).
  if (m > kCoarseCounts || q < 1) {
    return {f * p + shift > 0 && f * q + shift > 0 ? cfull.lo : -1, cfull.hi};
  }
  const FineLevelTable* fine = tables.fine_levels();
  const bool from_fine = fine != nullptr && m <= kFineCounts && p <= kFineTop;
  const double second =
      from_fine ? std::max(tables.levels().cllev[2], fine->cllev[2]) : tables.levels().cllev[2];
  // Else a level is at most cfull, to which the routine clips (the level at
  // x = mu itself for f near 1), or a cell's second level.
  const Range fallback = {-1, std::max(cfull.hi, second)};
  if (p < 1) return {fallback.lo, fallback.hi};
  std::optional<Range> r;
  if (from_fine) {
    if (q <= kFineTop) r = level_envelope_in_cell(*fine, 51, 20.0, m, f, shift, p, q, cfull);
  } else {
    r = level_envelope_in_cell(tables.levels(), 41, 10.0, m, f, shift, p, q, cfull);
  }
  // The routine clips to [0, cfull]; roundings are far below the margins.
  if (r)
    return {std::min(std::max(r->lo, 0.0), cfull.lo) - 1e-10,
            std::min(std::max(r->hi, 0.0), cfull.hi) + 1e-10};
  return {fallback.lo, fallback.hi};
}

double cmax_floor(const TableSource& tables, std::int64_t first_count, std::int64_t last_count,
                  double p, double q) {
  if (!(p > 0 && p <= q)) return -1;
  const FineLevelTable* fine = tables.fine_levels();
  const LevelTable& coarse = tables.levels();
  for (std::int64_t m = first_count; m <= last_count; ++m) {
    // The fine table serves m <= 5 up to a mean of 12, the coarse one the
    // rest of [p, q].
    if (fine != nullptr && m <= kFineCounts && p <= kFineTop &&
        !full_level_is_gamdis(*fine, 51, 20.0, m, p, std::min(q, kFineTop))) {
      return -1;
    }
    const bool coarse_part = fine == nullptr || m > kFineCounts || q > kFineTop;
    if (coarse_part && m <= kCoarseCounts && !full_level_is_gamdis(coarse, 41, 10.0, m, p, q)) {
      return -1;
    }
  }
  // P(m + 1, mu) falls with m and rises with mu: the least of the counts'
  // levels on [p, q] is at least P(last + 1, p), and a computed level is
  // within half the margin of the true one.
  GammaStatus status;
  const double level = gamdis(p, static_cast<double>(last_count) + 1, status);
  if (status != GammaStatus::ok) return -1;
  return level - kGamdisMargin;
}

double threshold_ceiling(const TableSource& tables, double CL, std::int64_t If, double p,
                         double q) {
  const ThresholdView view = tables.thresholds();
  double top = std::max(cmax_threshold(view, CL, If, p), cmax_threshold(view, CL, If, q));
  threshold_nodes(view, p, q,
                  [&](double mu) { top = std::max(top, cmax_threshold(view, CL, If, mu)); });
  return top + kThresholdMargin;
}

ThresholdRange threshold_range(const TableSource& tables, double CL, std::int64_t If, double p,
                               double q) {
  const ThresholdView view = tables.thresholds();
  const ThresholdTable& c = *view.com;
  // Up to 12 the fine table alone serves: between rows n and n + 1 the
  // threshold is (1 - s) r(n) + s r(n + 1) with r(n) the row's value at CL
  // (up to roundings), clipped at CL, and CL below 1.6.
  if (view.use_fine && q <= fine_threshold_top_mean && If >= 1 && If <= c.nif && CL >= 0.8 &&
      CL <= 0.995) {
    auto k = static_cast<std::int64_t>((CL - 0.7975) * 400);
    if (k == 0) k = 1;
    if (k >= 1 && k < 80) {
      const double t = (CL - c.clnew[k]) / (c.clnew[k + 1] - c.clnew[k]);
      const auto row = [&](double mu) {
        return static_cast<std::int64_t>(std::max(fine_threshold_row_position(mu), 1.0));
      };
      const std::int64_t first = row(p), last = std::min<std::int64_t>(row(q) + 1, 840);
      double lo = HUGE_VAL, hi = -HUGE_VAL;
      bool numbers = first <= last;
      for (std::int64_t n = first; n <= last; ++n) {
        const double r = (1 - t) * c.cmaxnew[n][k] + t * c.cmaxnew[n][k + 1];
        numbers = numbers && !std::isnan(r);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
      }
      if (numbers) {
        // Below 1.6 the threshold is CL itself.
        const double least = p < 1.6 ? CL : std::max(lo, CL);
        return {least - kThresholdMargin, std::max(hi, CL) + kThresholdMargin};
      }
    }
  }
  return {threshold_floor(tables, CL, If, p, q), threshold_ceiling(tables, CL, If, p, q)};
}

bool threshold_stays_below(const TableSource& tables, double CL, std::int64_t If, double p,
                           double q, double level) {
  // The threshold is at least CL; the largest value only grows as the nodes
  // are taken, so the first that reaches the level decides.
  if (!(level > CL + kThresholdMargin)) return false;
  const ThresholdView view = tables.thresholds();
  const auto reaches = [&](double mu) {
    return !(level > cmax_threshold(view, CL, If, mu) + kThresholdMargin);
  };
  if (reaches(p) || reaches(q)) return false;
  bool reached = false;
  threshold_nodes(view, p, q, [&](double mu) { reached = reached || reaches(mu); });
  return !reached;
}

double threshold_floor(const TableSource& tables, double CL, std::int64_t If, double p, double q) {
  const ThresholdView view = tables.thresholds();
  double low = std::min(cmax_threshold(view, CL, If, p), cmax_threshold(view, CL, If, q));
  threshold_nodes(view, p, q,
                  [&](double mu) { low = std::min(low, cmax_threshold(view, CL, If, mu)); });
  return low - kThresholdMargin;
}

WalkResult walk_down_for_larger_root(SearchState& c, double root, double upper) {
  WalkResult out;
  const double top = std::min(upper, c.mucutf);
  if (!(top > root) || !(c.CL >= 0.5)) return out;
  // The count at which the loop over counts ends: without background the
  // first whose widest interval covers the range (the widths are fixed), with
  // one any count up to N (the mixed widths change with the mean).
  std::int64_t first_count = 0, last_count = c.N;
  if (c.mub == 0) {
    for (std::int64_t m = 0; m <= c.N; ++m) {
      if (c.f[m] >= 1) {
        first_count = last_count = m;
        break;
      }
    }
  }
  const ThresholdView view = c.tables.thresholds();
  std::int64_t lead = -1;
  // Without background, the lead count's level bounds CMax from below too.
  // With one, the lead count's widest mixed interval at trial mean mu is
  // s Db + (1 - s) Ds with s = mub / mu, linear in s for each start: where one
  // start is the widest at both ends of a stretch it is the widest on all of
  // it, and x = mub Db + (mu - mub) Ds = Ds mu + mub (Db - Ds) there.
  std::int64_t spans_range = c.N + 1;  // the least count of an interval over all of both ranges
  if (c.mub != 0) {
    std::int64_t low = 0, high = c.N + 1;
    while (low + 1 <= c.N && c.fsig[low + 1] <= 1e-9 && c.fbkg[low + 1] <= 1e-9) ++low;
    while (high - 1 >= 1 && c.fsig[high - 1] >= 1 - 1e-9 && c.fbkg[high - 1] >= 1 - 1e-9) --high;
    spans_range = high - low - 1;
  }
  const auto lead_floor = [&](double p, double q) {
    if (lead < 0) return -1.0;
    if (c.mub == 0) return count_level_floor(c.tables, lead, c.f[lead], 0, p, q);
    if (lead >= spans_range) return -1.0;  // an earlier count may end the loop
    const double sp = c.mub / p, sq = c.mub / q;
    const auto width = [&](std::int64_t i, double s) {
      const auto k = static_cast<std::size_t>(i + lead + 1), j = static_cast<std::size_t>(i);
      return (c.fbkg[k] - c.fbkg[j]) * s + (1 - s) * (c.fsig[k] - c.fsig[j]);
    };
    std::int64_t best = 0;
    for (std::int64_t i = 1; i <= c.N - lead; ++i) {
      if (width(i, sp) > width(best, sp)) best = i;
    }
    for (std::int64_t i = 0; i <= c.N - lead; ++i) {
      if (width(i, sq) > width(best, sq)) return -1.0;
    }
    const double fmin = c.fmin[c.If] + 1e-12;
    if (!(width(best, sp) > fmin && width(best, sq) > fmin)) return -1.0;
    const auto k = static_cast<std::size_t>(best + lead + 1), j = static_cast<std::size_t>(best);
    const double ds = c.fsig[k] - c.fsig[j], db = c.fbkg[k] - c.fbkg[j];
    return count_level_floor(c.tables, lead, ds, c.mub * (db - ds), p, q);
  };
  const auto above_0_throughout = [&](double p, double q) {
    const double floor =
        std::max(cmax_floor(c.tables, first_count, last_count, p, q), lead_floor(p, q));
    return threshold_stays_below(c.tables, c.CL, c.If, p, q, floor);
  };
  // Without background the widths are fixed: the count whose level was above
  // the threshold at the last point evaluated takes part in every loop over
  // counts, and when its level is above the threshold again the sign is known
  // without the other counts (the level is the loop's, bit for bit).
  const auto sign_at = [&](double mu) {
    ++out.evaluated;
    if (c.mub == 0 && lead >= 0 && mu > 0 && mu <= c.mucutf) {
      ++c.evaluations;
      const double T = cmax_threshold(view, c.CL, c.If, mu);
      PlainLevel level(c.tables);
      std::int64_t status = 0;
      const double C = level(lead, c.f[lead] * mu, mu, status);
      if (status != kLevelRefused && C > T) return C - T;
      --c.evaluations;
    }
    const double value = evaluate_objective(c, mu, 1, Need::sign).value;
    lead = value > 0 ? c.mmax : -1;
    return value;
  };
  // Grid point k is top - k h (not a running sum), down to the root.
  const auto point = [&](std::int64_t k) {
    const double mu = top - static_cast<double>(k) * kWalkStep;
    return mu > root ? mu : root;
  };
  if (!above_0_throughout(top, top) && !(sign_at(top) > 0)) {
    return out;  // a sign change at or above the top is the search's to find
  }
  // Stretches of `stride` steps are tried whole, doubled after each that the
  // bound clears and halved down to one step when it does not.
  // Where the bound fails for one step it is tried again only after a few
  // steps evaluated.
  constexpr std::int64_t kRetryAfter = 8;
  std::int64_t k = 0, stride = 64, retry_at = 0;
  std::vector<double> points;
  while (point(k) > root) {
    const double q = point(k);
    const double p = point(k + stride);
    if (k >= retry_at) {
      if (above_0_throughout(p, q)) {
        k += stride;
        stride *= 2;
        continue;
      }
      if (stride > 1) {
        stride /= 2;
        continue;
      }
      retry_at = k + kRetryAfter;
    }
    // The step's grid point and the threshold's nodes inside it, from the
    // top: where the threshold runs above a concave level between two nodes,
    // the objective is <= 0 only next to a node, so a node is where a narrow
    // dip below 0 shows.
    points.clear();
    threshold_nodes(view, p, q, [&](double mu) { points.push_back(mu); });
    if (lead >= 0 && c.mub == 0) {
      // The two sides of each place where the lead count's level can jump.
      const FineLevelTable* fine = c.tables.fine_levels();
      const auto both = [&](double lower, double upper) {
        points.push_back(lower);
        points.push_back(upper);
      };
      const double f = c.f[lead];
      if (fine != nullptr && lead <= kFineCounts && p <= kFineTop) {
        level_switches(*fine, 51, 20.0, lead, f, p, std::min(q, kFineTop), both);
      }
      if ((fine == nullptr || lead > kFineCounts || q > kFineTop) && lead <= kCoarseCounts) {
        level_switches(c.tables.levels(), 41, 10.0, lead, f,
                       fine != nullptr && lead <= kFineCounts ? std::max(p, kFineTop) : p, q, both);
      }
    }
    std::sort(points.begin(), points.end(), std::greater<>());
    if (p > root) points.push_back(p);
    const std::size_t n = points.size();
    double above = q;
    for (std::size_t i = 0; i < n; ++i) {
      if (!(points[i] > root && points[i] < above)) continue;
      if (sign_at(points[i]) > 0) {
        above = points[i];
        continue;
      }
      // The objective is <= 0 here and > 0 at `above`: the largest sign
      // change found lies between them.
      const auto fup = [&c](const double& mu, const std::int64_t& I) {
        return objective(c, mu, I);
      };
      double x = 0, accuracy = 0;
      report_root_failure(
          find_root(points[i], above, x, accuracy, kSearchEps, kSearchMaxCalls, fup));
      out.moved = true;
      // Where the root finder fails, `above` is the least mean known to lie
      // above the sign change.
      out.total_mean = accuracy >= 0 ? x : above;
      return out;
    }
    if (!(p > root)) break;  // the last step ends at the search's root
    ++k;
  }
  return out;
}

}  // namespace uplim::detail
