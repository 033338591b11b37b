#include "coverage_experiment.hpp"

#include <cmath>
#include <span>
#include <stdexcept>
#include <string>

namespace uplim::coverage {
namespace {

// The core takes any number of events; this bounds one experiment's memory
// at the largest means the options allow (signal 200000 plus background
// 100000, some 550 standard deviations below it).
constexpr std::int64_t kMaxEvents = 400000;

// Appends the Exp(1) partial sums below `mean`, each divided by `mean`: the
// ordered positions of a Poisson process of that mean on [0, 1].
void draw_process(tablegen::Stream& stream, double mean, std::vector<double>& out) {
  out.clear();
  if (!(mean > 0)) return;
  double p = 0;
  for (;;) {
    p += stream.exponential();
    if (p > mean) break;
    out.push_back(p / mean);
    if (out.size() > static_cast<std::size_t>(kMaxEvents)) {
      throw std::runtime_error("an experiment drew more than 400000 events");
    }
  }
}

}  // namespace

tablegen::StreamKey coverage_key(const CoverageOptions& options, double mu, std::uint64_t j) {
  // Means and background means in hundredths. A signal mean above 167772.15
  // reaches into the table's bits of the counter word: its stream still
  // differs from every other mean's, and no table has such a grid point.
  const auto point = static_cast<std::uint32_t>(std::llround(mu * 100));
  const auto background = static_cast<std::uint64_t>(std::llround(options.mub * 100)) & 0xFFFFFF;
  const auto kind = static_cast<std::uint64_t>(options.kind);
  const std::uint64_t block = (kind << 56) | (background << 32) | (j & 0xFFFFFFFFu);
  return tablegen::StreamKey{options.seed, tablegen::kCoverage, point, block};
}

void CoverageExperiment::draw(tablegen::Stream& stream, double mu, const CoverageOptions& options) {
  draw_process(stream, mu, signal_);
  background_.clear();
  if (options.kind != ExperimentKind::signal) {
    // Uniform positions v of the background's own cumulative fraction; in
    // the signal fraction the event sits at u = sqrt(v) (density 2u), and
    // sqrt keeps the order.
    draw_process(stream, options.mub, background_);
    for (double& v : background_) v = std::sqrt(v);
  }
  n_ = static_cast<std::int64_t>(signal_.size() + background_.size());
  if (n_ > kMaxEvents) throw std::runtime_error("an experiment drew more than 400000 events");
  fsig_.resize(static_cast<std::size_t>(n_) + 2);
  fbkg_.resize(static_cast<std::size_t>(n_) + 2);
  // Merge the two ordered lists.
  std::size_t a = 0, b = 0;
  for (std::int64_t i = 1; i <= n_; ++i) {
    const bool take_signal =
        b == background_.size() || (a < signal_.size() && signal_[a] <= background_[b]);
    const double u = take_signal ? signal_[a++] : background_[b++];
    fsig_[i] = u;
    fbkg_[i] = u * u;  // the background's cumulative fraction at the event
  }
  fsig_[0] = fbkg_[0] = 0;
  fsig_[n_ + 1] = fbkg_[n_ + 1] = 1;
}

double limit_of(const TableSet& tables, CoverageExperiment& experiment,
                const CoverageOptions& options, double cl, std::int64_t selector,
                std::int64_t& iflag, LimitWorkspace& workspace) {
  const auto n = static_cast<std::size_t>(experiment.events());
  LimitRequest request;
  request.cl = cl;
  request.min_width = kMinWidths[selector - 1];
  request.fractions = std::span<const double>(experiment.fsig() + 1, n);
  request.background_mean = options.kind == ExperimentKind::known_background ? options.mub : 0.0;
  request.background_fractions = std::span<const double>(experiment.fbkg() + 1, n);
  const LimitResult result = upper_limit(tables, request, workspace);
  iflag = result.flags.iflag();
  return result.limit;
}

}  // namespace uplim::coverage
