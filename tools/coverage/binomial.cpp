/*
 * Turns a count of covered limits into a fraction, its two error measures and a verdict against
 * the confidence level.
 */
#include "binomial.hpp"

#include <cmath>
#include <stdexcept>

namespace uplim::coverage {

std::string to_string(Verdict v) {
  switch (v) {
    case Verdict::ok:
      return "ok";
    case Verdict::low:
      return "LOW";
    case Verdict::high:
      return "high";
  }
  return "?";
}

CoverageEstimate estimate_coverage(std::uint64_t covered, std::uint64_t experiments, double cl) {
  if (experiments == 0 || covered > experiments) {
    throw std::invalid_argument(
        "estimate_coverage: need 0 <= covered <= experiments, experiments > 0");
  }
  CoverageEstimate e;
  e.experiments = experiments;
  e.covered = covered;
  const double n = static_cast<double>(experiments);
  e.fraction = static_cast<double>(covered) / n;
  e.error = std::sqrt(e.fraction * (1 - e.fraction) / n);
  e.nominal_sd = std::sqrt(cl * (1 - cl) / n);
  e.deviation = (e.fraction - cl) / e.nominal_sd;
  // The nominal deviation is used because the observed error shrinks to 0 when the fraction is 0
  // or 1. For cl = 0.9 and n = 10000 it is 0.003, so the tolerance is 0.011 and fractions from
  // 0.889 to 0.911 are ok.
  const double tolerance = kToleranceSds * e.nominal_sd + kToleranceAbsolute;
  if (e.fraction < cl - tolerance) {
    e.verdict = Verdict::low;
  } else if (e.fraction > cl + tolerance) {
    e.verdict = Verdict::high;
  }
  return e;
}

}  // namespace uplim::coverage
