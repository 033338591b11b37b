// Upper limits as values: a request in, a result out.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "uplim/core/errors.hpp"
#include "uplim/core/table_set.hpp"

namespace uplim {

/// The seven admissible smallest interval widths, as fractions of the range;
/// kMinWidths[i] is width selector i + 1. An interval takes part only if its
/// width exceeds the smallest width (the comparison uses the single-precision
/// value of 0.01, 0.02, 0.05, 0.1 and 0.2, as the threshold tables were made).
inline constexpr double kMinWidths[7] = {0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5};

/// The selector 1..7 of a smallest width: one of kMinWidths (or its
/// single-precision value). Throws InvalidMinWidth for any other value.
///
///     int selector = uplim::min_width_selector(0.05);  // 4
int min_width_selector(double min_width);

/// What to compute.
struct LimitRequest {
  double cl = 0.9;         ///< confidence level, 0.8 .. 0.995
  double min_width = 0.0;  ///< smallest admissible width, one of kMinWidths
  /// The N events' cumulative fractions of the signal distribution,
  /// nondecreasing, in [0, 1], without the end markers 0 and 1.
  std::span<const double> fractions;
  /// Known background mean, >= 0; 0 for none.
  double background_mean = 0.0;
  /// The same events' cumulative fractions of the background distribution
  /// (size N, nondecreasing, in [0, 1]); read only when background_mean != 0.
  std::span<const double> background_fractions;
  /// Threads for the interval widths of one large set (at least 1): the
  /// widths of all m are split over them, with a background at every
  /// evaluation. The result is the same bit for bit for any number; sets
  /// below 8192 events take one thread whatever is asked.
  unsigned threads = 1;
};

/// One bit of the status word; the numeric value is the bit's value in Iflag.
enum class LimitFlag : std::uint32_t {
  FirstEstimateNotConverged = 1,  ///< the first estimate did not settle in 5 passes
  EstimateStatus1 = 4,            ///< an interval of the estimate used the power-law extension
  EstimateStatus2 = 8,            ///< an interval of the estimate used the normal-quantile form
  BestEstimateStatus1 = 16,       ///< the estimate's own interval: power-law extension
  BestEstimateStatus2 = 32,       ///< the estimate's own interval: normal-quantile form
  SearchFailed = 64,              ///< the root search failed or a level could not be computed
  ZeroLimit = 128,                ///< with SearchFailed (Iflag 192): background alone excludes all
  FurtherRoots = 256,             ///< the scan of small means found further roots
  LargestRootMoved = 512,         ///< the limit was moved to a larger root
  /// The limit's total mean lies above the largest mean at which the
  /// threshold table was simulated: the threshold there is extrapolated.
  /// Not part of UpperLim's Iflag.
  ThresholdExtrapolated = 1024,
};

/// The status word of one limit as a set of flags. Iflag is a sum of flag
/// values in which 16 and 32, and 4 and 8, may also appear as multiples of the
/// status, and 64 with 128 as 192; iflag() gives the sum back unchanged.
/// ThresholdExtrapolated is the library's own and is kept beside Iflag:
/// word() is Iflag with it added.
///
///     if (result.flags.has(uplim::LimitFlag::SearchFailed)) ...
///     std::int64_t iflag = result.flags.iflag();
class LimitFlags {
 public:
  constexpr LimitFlags() = default;
  constexpr explicit LimitFlags(std::int64_t iflag) : iflag_(iflag) {}
  constexpr bool has(LimitFlag flag) const noexcept {
    if (flag == LimitFlag::ThresholdExtrapolated) return threshold_extrapolated_;
    return (iflag_ & static_cast<std::int64_t>(flag)) != 0;
  }
  constexpr bool empty() const noexcept { return iflag_ == 0 && !threshold_extrapolated_; }
  /// UpperLim's Iflag, without the library's own flags.
  constexpr std::int64_t iflag() const noexcept { return iflag_; }
  /// Iflag with the library's own flags added (ThresholdExtrapolated: 1024).
  constexpr std::int64_t word() const noexcept {
    return iflag_ + (threshold_extrapolated_
                         ? static_cast<std::int64_t>(LimitFlag::ThresholdExtrapolated)
                         : 0);
  }
  constexpr void set_threshold_extrapolated(bool on = true) noexcept {
    threshold_extrapolated_ = on;
  }
  /// The names of the flags set, in the order of their values ("SearchFailed", ...).
  std::vector<std::string_view> names() const;
  friend constexpr bool operator==(LimitFlags, LimitFlags) = default;

 private:
  std::int64_t iflag_ = 0;
  bool threshold_extrapolated_ = false;
};

/// The name of one flag ("SearchFailed").
std::string_view flag_name(LimitFlag flag);

/// The limit and how it was found.
struct LimitResult {
  double limit = 0;       ///< upper limit on the signal mean (total mean minus background)
  double total_mean = 0;  ///< the total mean found (signal plus background)
  LimitFlags flags;       ///< status word; flags.iflag() is UpperLim's Iflag
  /// Count of the deciding interval: the m whose level is CMax at the
  /// limit's total mean, found by an evaluation there (the smallest such m
  /// on a tie). UpperLim's fupcom.mmax is that of the search's last
  /// evaluation, which may lie at another mean.
  std::int64_t m = 0;
  /// End points of the widest interval holding m events at the limit's total
  /// mean (with a background, of the mixed widths there; ties keep the lower
  /// one), as event indices 0..N+1 (0 and N+1 are the ends of the range).
  /// Both 0 for zero events, the zero limit or a failed root search.
  std::int64_t interval_begin = 0;
  std::int64_t interval_end = 0;
  double lower_fraction = 0;  ///< signal fraction at interval_begin
  double upper_fraction = 0;  ///< signal fraction at interval_end
  double width = 0;           ///< upper_fraction - lower_fraction (-1 if no level is above 0)
  double cmax = 0;            ///< CMax at the limit's total mean: the level of that interval
  double threshold = 0;       ///< the threshold of CMax at that mean
  /// Further roots of the scan of small means, as signal means (UpperLim's
  /// ExtraRoots when FurtherRoots is set).
  std::vector<double> further_roots;
  std::int64_t evaluations = 0;  ///< evaluations of the objective
  bool first_estimate = false;   ///< the first estimate gave the limit
};

/// Scratch memory of upper_limit, reused by repeated calls with one
/// workspace so that they allocate only when N grows. Not shared: one
/// workspace per thread.
class LimitWorkspace {
 public:
  LimitWorkspace();
  ~LimitWorkspace();
  LimitWorkspace(LimitWorkspace&&) noexcept;
  LimitWorkspace& operator=(LimitWorkspace&&) noexcept;

  struct Buffers;
  Buffers& buffers() noexcept { return *buffers_; }

 private:
  std::unique_ptr<Buffers> buffers_;
};

/// The upper limit at confidence level request.cl on the expected number of
/// signal events, the same numbers as UpperLim gives for the same events.
/// Throws InvalidConfidenceLevel, InvalidMinWidth, InvalidEvents or
/// InvalidBackground for a request outside its domain; reentrant.
///
///     const auto tables = uplim::TableSet::load_default();
///     const double events[] = {0.2, 0.7};
///     uplim::LimitRequest request;
///     request.fractions = events;
///     uplim::LimitResult r = uplim::upper_limit(tables, request);  // r.limit
LimitResult upper_limit(const TableSet& tables, const LimitRequest& request);
/// As upper_limit, with scratch memory from `workspace`.
LimitResult upper_limit(const TableSet& tables, const LimitRequest& request,
                        LimitWorkspace& workspace);

/// The tables that upper_limit reads for `request`: a TableSet loaded with
/// only these parts gives it the same result as one with all seven files.
/// A program that computes one limit loads less this way (a few events
/// without background need neither y_vs_CLf.txt nor ymintable.txt).
///
///     uplim::TableOptions options;
///     options.parts = uplim::tables_for(request);
///     const auto tables = uplim::TableSet::load_default(options);
TableParts tables_for(const LimitRequest& request);

}  // namespace uplim
