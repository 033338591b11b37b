/*
 * Gives the width of a detector's energy smearing and its detection efficiency at an energy, each
 * from a linear table or from a simple default or formula. A DetectorResponse contains a
 * Resolution, and its check and description finish by calling the Resolution's own. The evaluating
 * methods validate nothing themselves, so check, which throws ModelError at the first broken rule,
 * belongs before them.
 */
#include "uplim/models/detector_response.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "model_text.hpp"
#include "uplim/models/halo.hpp"

namespace uplim::models {

namespace {

using detail::shown;

}  // namespace

// Outside the table's energies the nearest end value is held, so rate_at is asked only about
// energies between the end points. In the formula a negative energy counts as 0, which keeps the
// square root from giving NaN. With a = 0.5 and b = 0.01, e = 4 gives 0.5 * 2 + 0.04 = 1.04.
double Resolution::sigma(double e) const {
  if (table) {
    const auto x = table->energy();
    const auto y = table->rate();
    if (e <= x.front()) return y.front();
    if (e >= x.back()) return y.back();
    return table->rate_at(e);
  }
  return a * std::sqrt(std::max(0.0, e)) + b * std::max(0.0, e);
}

double Resolution::largest_sigma() const {
  if (table) return *std::max_element(table->rate().begin(), table->rate().end());
  return b > 0 ? std::numeric_limits<double>::infinity() : a;  // a sqrt(E) is not bounded either
}

void Resolution::check() const {
  // The finiteness tests are needed besides the signs: a NaN would pass a < 0.
  if (!std::isfinite(a) || !std::isfinite(b) || a < 0 || b < 0) {
    throw ModelError("resolution sigma(E) = a sqrt(E) + b E needs finite a, b >= 0 (a = " +
                     shown(a) + ", b = " + shown(b) + ")");
  }
  if (table) {
    // sigma ignores a and b once a table is set, so nonzero values would be silently lost.
    if (a != 0 || b != 0) throw ModelError("resolution: give a formula or a table, not both");
    if (!table->is_table() || table->rule() != analysis::Interpolation::linear) {
      throw ModelError("resolution table: needs a linear table of sigma against energy");
    }
    for (std::size_t i = 0; i < table->rate().size(); ++i) {
      // Written as a negation so that a NaN sigma is refused too.
      if (!(table->rate()[i] > 0)) {
        throw ModelError("resolution table point " + std::to_string(i + 1) + " (energy " +
                         shown(table->energy()[i]) + "): sigma " + shown(table->rate()[i]) +
                         " is not > 0");
      }
    }
  }
}

std::string Resolution::description() const {
  if (table) {
    return "sigma(E) from a table of " + std::to_string(table->energy().size()) +
           " points (keV; its end values beyond them)";
  }
  if (none()) return "no energy resolution (perfect measurement)";
  return "sigma(E) = " + shown(a) + " sqrt(E) + " + shown(b) + " E (keV)";
}

void DetectorResponse::check() const {
  if (!std::isfinite(threshold) || threshold < 0) {
    throw ModelError("threshold " + shown(threshold) + ": needs a finite energy >= 0 (keV)");
  }
  if (efficiency) {
    if (!efficiency->is_table() || efficiency->rule() != analysis::Interpolation::linear) {
      throw ModelError("efficiency: needs a linear table of efficiency against energy");
    }
    for (std::size_t i = 0; i < efficiency->rate().size(); ++i) {
      if (efficiency->rate()[i] > 1) {
        throw ModelError("efficiency point " + std::to_string(i + 1) + " (energy " +
                         shown(efficiency->energy()[i]) + "): " + shown(efficiency->rate()[i]) +
                         " is above 1");
      }
    }
  }
  resolution.check();
}

double DetectorResponse::efficiency_at(double e) const {
  // The cut comes before the table and overrides it; an energy equal to the threshold is kept.
  if (e < threshold) return 0;
  return efficiency ? efficiency->rate_at(e) : 1.0;
}

std::string DetectorResponse::description() const {
  std::string out = efficiency ? "efficiency from a table of " +
                                     std::to_string(efficiency->energy().size()) + " points (" +
                                     shown(efficiency->energy().front()) + " to " +
                                     shown(efficiency->energy().back()) + " keV)"
                               : "efficiency 1";
  if (threshold > 0) out += ", threshold " + shown(threshold) + " keV";
  return out + ", " + resolution.description();
}

}  // namespace uplim::models
