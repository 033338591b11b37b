/*
 * Walks the fractions once in order and stops at the first fault; equal neighbours and an empty
 * list pass.
 */
#include "limit/request_checks.hpp"

namespace uplim::detail {

FractionCheck check_fractions(std::span<const double> fractions) {
  double previous = 0;
  for (std::size_t i = 0; i < fractions.size(); ++i) {
    const double v = fractions[i];
    const auto index = static_cast<std::int64_t>(i) + 1;
    // The negated form also refuses NaN, which the order test below would let through.
    if (!(v >= 0 && v <= 1)) return {FractionFault::not_a_fraction, index, v, previous};
    if (v < previous) return {FractionFault::below_previous, index, v, previous};
    previous = v;
  }
  return {};
}

}  // namespace uplim::detail
