// The order in which the core takes the events of one limit.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace uplim {

/// One set of events in the core's order: increasing signal fraction, ties
/// broken by increasing background fraction, events equal in both in their
/// input order. Events of one observable (both fractions cumulative
/// fractions of it) are then nondecreasing in both, whatever order they came in.
struct OrderedEvents {
  std::vector<double> fractions;
  std::vector<double> background_fractions;  ///< empty when none were given
  std::vector<std::size_t> order;            ///< order[i]: the input position of event i
  bool was_ordered = true;                   ///< the input was already in this order
  /// The first event in the new order (counted from 1, as InvalidEvents
  /// counts) whose background fraction is below that of the event before
  /// it, or 0 when the background fractions are nondecreasing: such events
  /// are not of one observable, and upper_limit refuses them.
  std::size_t background_falls = 0;
};

/// Orders the events of one request (`background_fractions` empty, or one
/// per event). Throws InvalidEvents for a fraction that is not a number from
/// 0 to 1 (its index counted from 1 in the input), InvalidArgument when the
/// sizes differ.
///
///     const double f[] = {0.9, 0.5, 0.5}, g[] = {0.9, 0.6, 0.4};
///     const uplim::OrderedEvents e = uplim::order_events(f, g);
///     // e.fractions {0.5, 0.5, 0.9}, e.background_fractions {0.4, 0.6, 0.9},
///     // e.order {2, 1, 0}, e.was_ordered false, e.background_falls 0
OrderedEvents order_events(std::span<const double> fractions,
                           std::span<const double> background_fractions = {});

}  // namespace uplim
