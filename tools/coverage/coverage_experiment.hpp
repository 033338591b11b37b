// One simulated experiment of the coverage study and the limits computed for it.
//
// Positions are cumulative fractions u of the signal distribution, which is
// uniform in u. The background of the two background kinds has density 2u in
// u, so its cumulative fraction at an event is u^2: a shape that differs from
// the signal's and piles up toward u = 1.
#pragma once

#include <cstdint>
#include <vector>

#include "coverage/options.hpp"
#include "random.hpp"
#include "uplim/core.hpp"

namespace uplim::coverage {

/// The stream of experiment j at true mean mu for the options' kind and
/// background mean: it does not depend on the other means, levels or
/// selectors of the run, nor on how the run is split into workers.
tablegen::StreamKey coverage_key(const CoverageOptions& options, double mu, std::uint64_t j);

class CoverageExperiment {
 public:
  /// Draws signal events of mean mu (and background events of mean
  /// options.mub for the background kinds) from `stream`, merged in
  /// increasing signal fraction.
  void draw(tablegen::Stream& stream, double mu, const CoverageOptions& options);

  std::int64_t events() const noexcept { return n_; }
  /// Arrays with room for the indices 0..N+1, as UpperLim wants them.
  double* fsig() noexcept { return fsig_.data(); }
  double* fbkg() noexcept { return fbkg_.data(); }

 private:
  std::int64_t n_ = 0;
  std::vector<double> signal_, background_, fsig_, fbkg_;
};

/// Sums over experiments for one (CL, If).
struct LimitTally {
  std::uint64_t covered = 0;        // limit >= true signal mean
  std::uint64_t search_failed = 0;  // Iflag holds 64
  double limit_sum = 0;             // sum of the limits, for their mean
};

/// The limit of the experiment for one (CL, If), with the background given
/// (known kind) or not (other kinds): the core's upper_limit, which gives
/// UpperLim's bits, on tables shared by every thread.
double limit_of(const TableSet& tables, CoverageExperiment& experiment,
                const CoverageOptions& options, double cl, std::int64_t selector,
                std::int64_t& iflag, LimitWorkspace& workspace);

}  // namespace uplim::coverage
