// One simulated signal-only experiment and its CMax for every width selector.
//
// CMax is computed exactly as the limit objective computes it at a trial mean
// mu without background: the events' positions are the fractions P_i / mu of
// the whole range, the widths f(m) are differences of those fractions (the
// ends counting as events 0 and n + 1), and the loop over m, its strict
// comparisons and its stop at f(m) >= 1 are those of the objective. A
// threshold computed from these values is then the quantile of the very
// quantity that the limit search compares with it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "random.hpp"
#include "uplim/core.hpp"
#include "uplim/faithful/limit.hpp"

namespace uplim::tablegen::thresholds {

/// Number of width selectors (If = 1..7).
inline constexpr int kColumns = 7;

/// Smallest admissible interval width by selector, If = 1..7 at index 0..6:
/// UpperLim's own values.
inline constexpr std::array<double, kColumns> kFmin = {
    fmin_by_selector[1], fmin_by_selector[2], fmin_by_selector[3], fmin_by_selector[4],
    fmin_by_selector[5], fmin_by_selector[6], fmin_by_selector[7]};

/// The mean above which the objective turns intervals into levels with Cinf
/// instead of ConfLevNew.
inline constexpr double kLevelMeanCut = 54.5;

/// Which level routine turns an interval into a confidence level: as the
/// objective does (ConfLevNew up to a mean of 54.5, Cinf above), or Cinf at
/// every mean (the threshold just above 54.5).
enum class LevelRoutine {
  as_objective,
  large_mean,
};

/// CMax for each of the seven selectors.
using CMaxColumns = std::array<double, kColumns>;

/// The level tables of ConfLevNew, ConfLev and Cinf (CLtableNew.txt,
/// CLtable.txt, ymintable.txt) of the working directory, loaded on the first
/// call from that directory and shared by every thread. Throws
/// uplim::TableError for a missing or broken file.
uplim::TableSet level_tables();

/// ConfLevNew prepared once for one mean and every count m = 0..max_m of the
/// working directory's level tables, so that the level of an interval costs
/// a node search instead of a table interpolation and a GAMDIS call; the same
/// bits as the plain routine.
class PreparedLevels {
 public:
  PreparedLevels(double mu, std::int64_t max_m);
  double mean() const noexcept { return levels_.mean(); }
  const uplim::PreparedLevels& core() const noexcept { return levels_; }
  const uplim::TableSet& tables() const noexcept { return tables_; }

 private:
  uplim::TableSet tables_;
  uplim::PreparedLevels levels_;
};

/// The count up to which a mean's levels are worth preparing: far above any
/// event count that the mean produces in practice.
std::int64_t likely_max_events(double mu);

/// Scratch space of one experiment, reused from one experiment to the next.
class CMaxExperiment {
 public:
  /// Draws the experiment whose Exp(1) partial sums come from `stream`,
  /// keeping the sums below `mu`: n is Poisson(mu), and the events of a
  /// smaller mean are the first ones of a larger mean (common random numbers).
  /// Then forms the fractions fsig[i] = P_i / mu with fsig[0] = 0 and
  /// fsig[n+1] = 1, and the widths f(m) for m = 0..n.
  void draw(Stream& stream, double mu);

  /// Uses the given fractions fsig[1..n] (nondecreasing, in [0, 1]) instead
  /// of a draw, and computes their widths.
  void set_fractions(const double* fsig_1_to_n, std::int64_t n);

  std::int64_t events() const noexcept { return n_; }
  const double* fractions() const noexcept { return fsig_.data(); }
  const double* widths() const noexcept { return f_.data(); }

  /// CMax at mean `mu` for all seven selectors. Throws std::runtime_error if a
  /// level routine refuses its arguments (status 2), which no valid event set
  /// can cause.
  CMaxColumns cmax(double mu, LevelRoutine routine, const PreparedLevels* prepared = nullptr) const;
  /// As cmax, with the level tables given (no look-up of the working directory's).
  CMaxColumns cmax(const uplim::TableSet& tables, double mu, LevelRoutine routine,
                   const PreparedLevels* prepared = nullptr) const;

 private:
  void compute_widths();

  std::int64_t n_ = 0;
  std::vector<double> sums_;  // P_1..P_n
  std::vector<double> fsig_;  // 0, P_1/mu, ..., P_n/mu, 1
  std::vector<double> f_;     // f(0..n)
};

/// CMax for all selectors from widths f[0..n] at mean mu: the objective's own
/// loop over m (uplim::cmax_by_selector), shared by every selector because the
/// level of an interval does not depend on the selector. `prepared`, if given,
/// must be for the same mu.
CMaxColumns cmax_from_widths(const double* f, std::int64_t n, double mu, LevelRoutine routine,
                             const PreparedLevels* prepared = nullptr);
/// As cmax_from_widths, with the level tables given.
CMaxColumns cmax_from_widths(const uplim::TableSet& tables, const double* f, std::int64_t n,
                             double mu, LevelRoutine routine,
                             const PreparedLevels* prepared = nullptr);

}  // namespace uplim::tablegen::thresholds
