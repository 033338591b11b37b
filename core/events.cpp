/*
 * Validates the fractions, then sorts a list of input positions instead of the values themselves.
 * Both output lists are read through that one permutation, which keeps each signal fraction paired
 * with its own background fraction. A last pass looks for a falling background in the new order
 * and reports it in the result without throwing.
 */
#include "uplim/core/events.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "uplim/core/errors.hpp"

namespace uplim {

OrderedEvents order_events(std::span<const double> signal, std::span<const double> background) {
  if (!background.empty() && background.size() != signal.size()) {
    throw InvalidArgument(std::to_string(background.size()) + " background fractions for " +
                          std::to_string(signal.size()) + " events");
  }
  // Checked before sorting: a NaN would break the ordering the sort relies on.
  const auto check = [](std::span<const double> x, InvalidEvents::Which which) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      // Written as a negated range test because comparisons with NaN are false, so NaN is rejected
      // too.
      if (!(x[i] >= 0 && x[i] <= 1)) {
        throw InvalidEvents(which, static_cast<std::int64_t>(i) + 1, x[i],
                            "not a number from 0 to 1");
      }
    }
  };
  check(signal, InvalidEvents::Which::signal);
  check(background, InvalidEvents::Which::background);
  const bool with_background = !background.empty();
  // Events equal in both fractions compare false either way, which lets stable_sort keep their
  // input order.
  const auto before = [&](std::size_t a, std::size_t b) {
    if (signal[a] != signal[b]) return signal[a] < signal[b];
    return with_background && background[a] < background[b];
  };
  OrderedEvents out;
  out.order.resize(signal.size());
  std::iota(out.order.begin(), out.order.end(), std::size_t{0});
  out.was_ordered = std::is_sorted(out.order.begin(), out.order.end(), before);
  if (!out.was_ordered) std::stable_sort(out.order.begin(), out.order.end(), before);
  out.fractions.reserve(signal.size());
  for (std::size_t i : out.order) out.fractions.push_back(signal[i]);
  if (with_background) {
    out.background_fractions.reserve(signal.size());
    for (std::size_t i : out.order) out.background_fractions.push_back(background[i]);
    // Stops at the first fall. Signal {0.2, 0.5} with background {0.6, 0.4} gives 2 at i = 1.
    for (std::size_t i = 1; i < signal.size() && out.background_falls == 0; ++i) {
      if (out.background_fractions[i] < out.background_fractions[i - 1])
        out.background_falls = i + 1;
    }
  }
  return out;
}

}  // namespace uplim
