// upper_limit: the request checked and copied into memory of the call, the
// faithful search run on it, and the result gathered.
#include <cmath>
#include <vector>

#include "core/table_data_impl.hpp"
#include "core/workspace.hpp"
#include "diagnostics/warnings.hpp"
#include "limit/first_estimate.hpp"
#include "limit/request_checks.hpp"
#include "limit/search_state.hpp"
#include "limit/sign_change_walk.hpp"
#include "limit/status_words.hpp"
#include "tables/table_data.hpp"
#include "uplim/core/limit.hpp"
#include "uplim/detail/min_widths.hpp"

namespace uplim {

static_assert(static_cast<std::int64_t>(LimitFlag::SearchFailed) == detail::kSearchFailed);
static_assert(static_cast<std::int64_t>(LimitFlag::FurtherRoots) == detail::kFurtherRoots);
static_assert((static_cast<std::int64_t>(LimitFlag::ZeroLimit) |
               static_cast<std::int64_t>(LimitFlag::SearchFailed)) == detail::kZeroLimit);

LimitWorkspace::LimitWorkspace() : buffers_(std::make_unique<Buffers>()) {}
LimitWorkspace::~LimitWorkspace() = default;
LimitWorkspace::LimitWorkspace(LimitWorkspace&&) noexcept = default;
LimitWorkspace& LimitWorkspace::operator=(LimitWorkspace&&) noexcept = default;

int min_width_selector(double min_width) {
  for (int i = 0; i < 7; ++i) {
    if (min_width == kMinWidths[i] || min_width == fmin_by_selector[i + 1]) return i + 1;
  }
  throw InvalidMinWidth(min_width);
}

std::string_view flag_name(LimitFlag flag) {
  switch (flag) {
    case LimitFlag::FirstEstimateNotConverged:
      return "FirstEstimateNotConverged";
    case LimitFlag::EstimateStatus1:
      return "EstimateStatus1";
    case LimitFlag::EstimateStatus2:
      return "EstimateStatus2";
    case LimitFlag::BestEstimateStatus1:
      return "BestEstimateStatus1";
    case LimitFlag::BestEstimateStatus2:
      return "BestEstimateStatus2";
    case LimitFlag::SearchFailed:
      return "SearchFailed";
    case LimitFlag::ZeroLimit:
      return "ZeroLimit";
    case LimitFlag::FurtherRoots:
      return "FurtherRoots";
    case LimitFlag::LargestRootMoved:
      return "LargestRootMoved";
    case LimitFlag::ThresholdExtrapolated:
      return "ThresholdExtrapolated";
  }
  return "unknown";
}

std::vector<std::string_view> LimitFlags::names() const {
  std::vector<std::string_view> out;
  for (std::uint32_t bit = 1; bit <= 1024; bit <<= 1) {
    if (bit == 2) continue;
    const auto flag = static_cast<LimitFlag>(bit);
    if (has(flag)) out.push_back(flag_name(flag));
  }
  return out;
}

namespace detail {

// The checks of upper_limit and Objective; returns the width selector.
std::int64_t check_request(const LimitRequest& r) {
  if (!confidence_level_allowed(r.cl)) throw InvalidConfidenceLevel(r.cl);
  const std::int64_t selector = min_width_selector(r.min_width);
  const auto check = [](std::span<const double> x, InvalidEvents::Which which) {
    const FractionCheck wrong = check_fractions(x);
    if (wrong.fault == FractionFault::not_a_fraction) {
      throw InvalidEvents(which, wrong.index, wrong.value, "not a number from 0 to 1");
    }
    if (wrong.fault == FractionFault::below_previous) {
      throw InvalidEvents(which, wrong.index, wrong.value,
                          "below the fraction of the event before it; events must be in "
                          "increasing order");
    }
  };
  check(r.fractions, InvalidEvents::Which::signal);
  if (!background_mean_allowed(r.background_mean)) throw InvalidBackground(r.background_mean);
  if (r.threads < 1) throw InvalidArgument("threads must be at least 1, not 0");
  if (r.background_mean != 0) {
    if (r.background_fractions.size() != r.fractions.size()) {
      throw InvalidBackground(
          "background fractions: " + std::to_string(r.background_fractions.size()) + " for " +
              std::to_string(r.fractions.size()) + " events",
          r.background_mean);
    }
    check(r.background_fractions, InvalidEvents::Which::background);
  }
  return selector;
}

// Copies the request into the buffers as UpperLim holds its arguments:
// fsig[0..N+1] and fbkg[0..N+1] with the end markers, room for f[0..N].
void fill_buffers(const LimitRequest& r, LimitWorkspace::Buffers& b) {
  const std::size_t n = r.fractions.size();
  b.fsig.resize(n + 2);
  b.f.resize(n + 1);
  b.fsig[0] = 0;
  for (std::size_t i = 0; i < n; ++i) b.fsig[i + 1] = r.fractions[i];
  b.fsig[n + 1] = 1;
  if (r.background_mean != 0) {
    b.fbkg.resize(n + 2);
    b.fbkg[0] = 0;
    for (std::size_t i = 0; i < n; ++i) b.fbkg[i + 1] = r.background_fractions[i];
    b.fbkg[n + 1] = 1;
  }
}

SearchState make_search_state(const TableSet& tables, LimitWorkspace::Buffers& b,
                              SearchFields& fields) {
  SearchState s{b.f.data(),    b.fsig.data(),    b.fbkg.data(),      fields.N,
                fields.CL,     fields.If,        fields.mucutf,      fields.ncalls,
                fields.status, fields.mub,       fmin_by_selector,   fields.Csave,
                fields.mmax,   fields.endpoints, fields.extra_roots, tables.data()};
  s.widths = &b.widths;
  return s;
}

namespace {

// Above the largest mean at which the thresholds were simulated (the last
// block of CMaxf.txt) the threshold is the large-mean form fitted below it,
// or the last block where the table has no form: an extrapolation.
bool threshold_extrapolated(const TableSet& tables, double total_mean) {
  const ThresholdTable& t = *tables.data().thresholds().com;
  return t.nmu >= 1 && total_mean > t.mutab[t.nmu];
}

}  // namespace

}  // namespace detail

namespace {

// CMax, its threshold and the count that gives it at the total mean mu of a
// first estimate's limit (above the mean cut, without background): the
// objective's loop over counts with the large-mean levels, each level from
// the transformed deviation with the terms in ln f(m) that the estimate
// computed (the same expressions, so the same bits as the evaluation). False
// where the estimate left no such terms.
bool cmax_at_estimate(const detail::SearchState& s, const LimitWorkspace::Buffers& b, double mu,
                      LimitResult& r, std::int64_t& m) {
  const double fmin = s.fmin[s.If];
  if (s.mub != 0 || !(mu > s.mucutf) || detail::active_warnings() != nullptr) return false;
  const detail::EstimateColumns columns = detail::estimate_columns(b.f.data(), s.N, fmin);
  if (columns.scale == nullptr) return false;
  const detail::LargeMeanLevelTable& large = s.tables.large_mean_levels();
  double cmax = 0;
  std::int64_t best = -1, status = 0;
  for (std::int64_t k = 0; k <= s.N; ++k) {
    const double fm = b.f[static_cast<std::size_t>(k)];
    if (!(fm > fmin)) continue;
    // As largest_level forms the deviation.
    const double y = (static_cast<double>(k) - fm * mu) / std::sqrt(fm * mu);
    const double C =
        columns.from_table[k] && !std::isnan(y)
            ? detail::cinf_transformed(large, columns.scale[k] * y - columns.shift[k], fm, status)
            : detail::cinf(large, y, fm, status);
    if (C > cmax) {
      cmax = C;
      best = k;
    }
    if (fm >= 1) break;
  }
  r.cmax = cmax;
  r.threshold = detail::cmax_threshold(s.tables.thresholds(), s.CL, s.If, mu);
  m = best;
  return true;
}

// The deciding interval of a limit: the count m whose level is CMax at the
// limit's own total mean, CMax and its threshold there, and the widest
// interval holding m events at that mean (with a background, of the mixed
// widths there; ties keep the lowest start). The search's last evaluation
// (UpperLim's fupcom.mmax and Endpoints) may lie at another mean: a scan step,
// a cut above the root, a first estimate's interval. The root finder's
// closing evaluation at the zero it accepts is taken where it is the limit's
// mean; otherwise the objective is evaluated there (the search's state is not
// read after it).
void deciding_interval(detail::SearchState& s, LimitWorkspace::Buffers& b, LimitResult& r) {
  const double mu = r.total_mean;
  bool found = false;
  std::int64_t m = -1;
  for (int k = 0; k < s.closings && k < 4; ++k) {
    if (s.closing[k].mu == mu) {
      r.cmax = s.closing[k].cmax;
      r.threshold = s.closing[k].threshold;
      m = s.closing[k].mmax;
      found = true;
    }
  }
  if (!found && r.first_estimate) found = cmax_at_estimate(s, b, mu, r, m);
  if (!found) {
    s.mmax = -1;  // left so by an evaluation in which no level is above 0
    s.sign_evaluations = false;
    const detail::ObjectiveValue at = detail::evaluate_objective(s, mu, 2);
    r.cmax = at.cmax;
    r.threshold = at.threshold;
    m = s.mmax;
  }
  r.width = -1;
  if (m < 0 || !(r.cmax > 0)) return;  // no interval has a level above 0 there
  r.m = m;
  const std::int64_t N = s.N;
  const double* fsig = b.fsig.data();
  const bool with_background = s.mub != 0;
  const double share = with_background ? s.mub / mu : 0;  // as the objective forms it
  double widest = -1;
  std::int64_t begin = 0;
  for (std::int64_t i = 0; i <= N - m; ++i) {
    const auto k = static_cast<std::size_t>(i + m + 1), j = static_cast<std::size_t>(i);
    const double w = with_background
                         ? (b.fbkg[k] - b.fbkg[j]) * share + (1 - share) * (fsig[k] - fsig[j])
                         : fsig[k] - fsig[j];
    if (w > widest) {
      widest = w;
      begin = i;
    }
  }
  r.interval_begin = begin;
  r.interval_end = begin + m + 1;
  r.lower_fraction = fsig[static_cast<std::size_t>(r.interval_begin)];
  r.upper_fraction = fsig[static_cast<std::size_t>(r.interval_end)];
  r.width = r.upper_fraction - r.lower_fraction;
}

}  // namespace

LimitResult upper_limit(const TableSet& tables, const LimitRequest& request) {
  LimitWorkspace workspace;
  return upper_limit(tables, request, workspace);
}

LimitResult upper_limit(const TableSet& tables, const LimitRequest& request,
                        LimitWorkspace& workspace) {
  return detail::upper_limit_with(tables, request, workspace, detail::SmallMeanScan::bounded);
}

LimitResult detail::upper_limit_with(const TableSet& tables, const LimitRequest& request,
                                     LimitWorkspace& workspace, SmallMeanScan scan) {
  const std::int64_t If = detail::check_request(request);
  LimitWorkspace::Buffers& b = workspace.buffers();
  detail::fill_buffers(request, b);

  const auto N = static_cast<std::int64_t>(request.fractions.size());
  const double CL = request.cl, mub = request.background_mean;
  detail::SearchFields fields;
  detail::SearchState s = detail::make_search_state(tables, b, fields);
  std::int64_t iflag = 0;
  detail::SearchOutcome out;
  // Only the result is observed, and the deciding interval is found at the
  // limit itself: the scan may evaluate signs alone.
  fields = detail::SearchFields{N, CL, If, 54.5, 0, 0, mub};
  s.sign_evaluations = true;
  s.bounded_scan = scan == detail::SmallMeanScan::bounded;
  s.threads = request.threads;
  if (request.threads > 1 && mub != 0) {
    if (b.thread_widths.size() < request.threads) b.thread_widths.resize(request.threads);
    s.thread_widths = b.thread_widths.data();
    b.thread_levels.resize(request.fractions.size() + 1);
    b.thread_level_status.resize(request.fractions.size() + 1);
    s.thread_levels = b.thread_levels.data();
    s.thread_level_status = b.thread_level_status.data();
  }
  try {
    out = detail::search_limit(s, CL, If, N, b.fsig.data(), mub, iflag);
  } catch (const detail::ThresholdRangeError& e) {
    if (e.kind == detail::ThresholdRangeError::Kind::selector) {
      throw InvalidMinWidth::selector(If);
    }
    throw InvalidConfidenceLevel::outside_table(CL);
  }
  const double* extra_roots = fields.extra_roots;

  LimitResult r;
  r.limit = out.result;
  r.flags = LimitFlags(iflag);
  r.first_estimate = out.first_estimate;
  if (N == 0) {
    r.total_mean = out.result;
    r.m = 0;
    return r;
  }
  r.total_mean = out.zero_limit ? mub : out.total_mean;
  if (!out.zero_limit && detail::threshold_extrapolated(tables, r.total_mean)) {
    r.flags.set_threshold_extrapolated();
  }
  if (r.flags.has(LimitFlag::FurtherRoots)) {
    r.further_roots = {extra_roots[1], extra_roots[2]};
  }
  // The search examines the bracket above its root only at the cuts and
  // over the small means; the walk covers the rest up to the mean cut, so
  // that the limit is the largest sign change there (on the walk's grid).
  if (!out.zero_limit && r.total_mean > 0 && !r.flags.has(LimitFlag::SearchFailed)) {
    const double upper = std::sqrt(static_cast<double>(N)) * 4 + static_cast<double>(N) + 5;
    s.sign_evaluations = true;
    const detail::WalkResult walk = detail::walk_down_for_larger_root(s, r.total_mean, upper);
    // The limit is then the root the walk found; the status word stays the
    // search's (a larger root is what the core's limit is, not a warning).
    if (walk.moved) {
      r.total_mean = walk.total_mean;
      r.limit = walk.total_mean - mub;
    }
  }
  r.evaluations = s.evaluations;
  // The zero limit and a root search that found no root have no mean at which
  // an interval decides.
  if (!out.zero_limit && r.total_mean > 0) deciding_interval(s, b, r);
  return r;
}

}  // namespace uplim
