/*
 * Cuts measured energies to a window and sorts them, then maps them through a model's cumulative
 * spectrum to the fractions that the limit calculation takes.
 */
#include "uplim/analysis/events.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace uplim::analysis {

EventSelection select_events(std::span<const double> energies, Window window) {
  window.check();
  EventSelection selection;
  selection.energies.reserve(energies.size());
  for (std::size_t i = 0; i < energies.size(); ++i) {
    const double e = energies[i];
    // This test must come first: a NaN fails both window comparisons below and would be kept as an
    // event inside.
    if (!std::isfinite(e)) {
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", e);
      throw SpectrumError("event " + std::to_string(i + 1) + ": energy " + text +
                          " is not a finite number");
    }
    // Compares raw neighbours, including those outside the window; equal energies still count as
    // sorted.
    if (i > 0 && e < energies[i - 1]) selection.was_sorted = false;
    if (e < window.lo) {
      ++selection.below;
    } else if (e > window.hi) {
      ++selection.above;
    } else {
      selection.energies.push_back(e);
    }
  }
  std::sort(selection.energies.begin(), selection.energies.end());
  return selection;
}

void event_fractions(const WindowedSpectrum& spectrum, std::span<const double> energies,
                     std::span<double> out) {
  // F is nondecreasing; the running maximum only guards against a last-bit
  // difference between two evaluations in one segment.
  double previous = 0;
  for (std::size_t i = 0; i < energies.size(); ++i) {
    // Needs ascending energies, since an energy out of order would be raised to the fraction
    // before it.
    previous = std::max(previous, spectrum.fraction(energies[i]));
    out[i] = previous;
  }
}

}  // namespace uplim::analysis
