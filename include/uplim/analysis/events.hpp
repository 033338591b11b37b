// Observed events on the analysis window: checked, sorted, and the ones
// outside the window dropped and counted.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "uplim/analysis/spectrum.hpp"

namespace uplim::analysis {

/// The events of one analysis.
struct EventSelection {
  std::vector<double> energies;  ///< inside the window (ends included), ascending
  std::size_t below = 0;         ///< dropped: energy below the window
  std::size_t above = 0;         ///< dropped: energy above the window
  bool was_sorted = true;        ///< the input was already in ascending order
  std::size_t dropped() const { return below + above; }
};

/// Sorts the energies and keeps those inside `window`. Throws SpectrumError
/// for an energy that is not a finite number (naming its position from 1).
///
///     std::vector<double> e = {12.0, 3.5, 40.0};
///     auto events = uplim::analysis::select_events(e, {2, 30});  // {3.5, 12}, above = 1
EventSelection select_events(std::span<const double> energies, Window window);

/// The cumulative fractions F(E_i) of sorted energies inside the window
/// (nondecreasing because F is); `out` must have their size. Requires
/// spectrum.sensitive().
void event_fractions(const WindowedSpectrum& spectrum, std::span<const double> energies,
                     std::span<double> out);

}  // namespace uplim::analysis
