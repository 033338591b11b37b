#include "cmax_experiment.hpp"

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

#include "uplim/interval_widths.hpp"
#include "uplim/tables.hpp"

namespace uplim::tablegen::thresholds {
void load_level_tables() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::int64_t status = 0;
    // ConfLevNew loads its fine table on its first call and hands counts
    // above 5 to ConfLev, which then loads its own; Cinf loads on its first call.
    (void)ConfLevNew(0, 1.0, 2.0, status);
    (void)ConfLevNew(6, 10.0, 20.0, status);
    (void)Cinf(0.0, 0.5, status);
  });
}

PreparedLevels::PreparedLevels(double mu, std::int64_t max_m)
    : mu_(mu), nodes_(static_cast<std::size_t>(max_m) + 1) {
  for (std::int64_t m = 0; m <= max_m; ++m) PrepareConfLevNew(m, mu_, nodes_[m]);
}

double PreparedLevels::level(std::int64_t m, double x, std::int64_t& status) const {
  if (m < static_cast<std::int64_t>(nodes_.size())) return EvaluateConfLev(nodes_[m], x, status);
  return ConfLevNew(m, x, mu_, status);
}

std::int64_t likely_max_events(double mu) {
  return static_cast<std::int64_t>(mu + 10 * std::sqrt(mu) + 20);
}

void CMaxExperiment::draw(Stream& stream, double mu) {
  sums_.clear();
  double p = 0;
  for (;;) {
    p += stream.exponential();
    if (p > mu) break;
    sums_.push_back(p);
  }
  n_ = static_cast<std::int64_t>(sums_.size());
  fsig_.resize(static_cast<std::size_t>(n_) + 2);
  fsig_[0] = 0;
  for (std::int64_t i = 1; i <= n_; ++i) fsig_[i] = sums_[i - 1] / mu;
  fsig_[n_ + 1] = 1;
  compute_widths();
}

void CMaxExperiment::set_fractions(const double* fsig_1_to_n, std::int64_t n) {
  n_ = n;
  fsig_.resize(static_cast<std::size_t>(n_) + 2);
  fsig_[0] = 0;
  for (std::int64_t i = 1; i <= n_; ++i) fsig_[i] = fsig_1_to_n[i - 1];
  fsig_[n_ + 1] = 1;
  compute_widths();
}

void CMaxExperiment::compute_widths() {
  f_.resize(static_cast<std::size_t>(n_) + 1);
  // The same kernel as UpperLim's, so the widths are the ones the objective reads.
  interval_widths(fsig_.data(), n_, f_.data());
}

CMaxColumns CMaxExperiment::cmax(double mu, LevelRoutine routine,
                                 const PreparedLevels* prepared) const {
  return cmax_from_widths(f_.data(), n_, mu, routine, prepared);
}

CMaxColumns cmax_from_widths(const double* f, std::int64_t n, double mu, LevelRoutine routine,
                             const PreparedLevels* prepared) {
  if (prepared && prepared->mean() != mu) {
    throw std::invalid_argument("cmax_from_widths: levels prepared for another mean");
  }
  CMaxColumns cmax{};  // each selector's CMax starts at 0
  const bool use_conflevnew = routine == LevelRoutine::as_objective && mu <= kLevelMeanCut;
  std::int64_t status = 0;
  for (std::int64_t m = 0; m <= n; ++m) {
    const double fm = f[m];
    // kFmin[0] = 0 is the smallest width limit: an interval that does not pass
    // it passes none.
    if (!(fm > kFmin[0])) continue;
    double C;
    if (use_conflevnew) {
      const double x = fm * mu;
      C = prepared ? prepared->level(m, x, status) : ConfLevNew(m, x, mu, status);
      if (status == 2) {
        throw std::runtime_error("ConfLevNew refused m = " + std::to_string(m) +
                                 ", mu = " + std::to_string(mu));
      }
    } else {
      const double y = (static_cast<double>(m) - fm * mu) / std::sqrt(fm * mu);
      C = Cinf(y, fm, status);
    }
    for (int c = 0; c < kColumns; ++c) {
      if (fm > kFmin[c] && C > cmax[c]) cmax[c] = C;
    }
    // The objective stops at the first interval that covers the whole range.
    if (fm >= 1) break;
  }
  return cmax;
}

}  // namespace uplim::tablegen::thresholds
