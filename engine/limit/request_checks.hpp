// The checks of a limit request that the core's upper_limit and the
// faithful UpperLim share. Each says what is wrong (the kind, the event, the
// value) and leaves the report to its caller: the core throws, the faithful
// layer prints its message and stops.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

namespace uplim::detail {

/// What is wrong with one event's fraction.
enum class FractionFault {
  none,
  not_a_fraction,  ///< not a number from 0 to 1
  below_previous,  ///< below the fraction of the event before it
};

/// The first event whose fraction is wrong, or fault == none.
struct FractionCheck {
  FractionFault fault = FractionFault::none;
  std::int64_t index = 0;  ///< of the event, from 1
  double value = 0;
  double previous = 0;  ///< the fraction of the event before it (0 before the first)
  explicit operator bool() const { return fault != FractionFault::none; }
};

/// The first of `fractions` (events 1, 2, ... in the order given) that is
/// not a number from 0 to 1 or lies below the one before it.
FractionCheck check_fractions(std::span<const double> fractions);

/// A confidence level the tables serve: 0.8 to 0.995 (not a number is refused).
inline bool confidence_level_allowed(double cl) {
  return cl >= 0.8 && cl <= 0.995;
}

/// A background mean the search can use: a number at or above 0, finite.
inline bool background_mean_allowed(double mub) {
  return mub >= 0 && mub < HUGE_VAL;
}

}  // namespace uplim::detail
