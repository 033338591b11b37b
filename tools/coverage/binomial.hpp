// Binomial arithmetic of a coverage estimate and its verdict.
#pragma once

#include <cstdint>
#include <string>

namespace uplim::coverage {

/// How the observed coverage compares with the confidence level.
enum class Verdict {
  ok,    // within the tolerance of CL
  low,   // below CL by more than the tolerance: the limits undercover
  high,  // above CL by more than the tolerance: conservative
};
std::string to_string(Verdict v);

struct CoverageEstimate {
  std::uint64_t experiments = 0;
  std::uint64_t covered = 0;
  double fraction = 0;    // covered / experiments
  double error = 0;       // binomial standard error of the fraction, sqrt(p (1 - p) / n)
  double nominal_sd = 0;  // standard deviation expected at p = CL, sqrt(CL (1 - CL) / n)
  double deviation = 0;   // (fraction - CL) / nominal_sd
  Verdict verdict = Verdict::ok;
};

/// The tolerance of the verdict: three nominal standard deviations plus 0.002
/// (the 0.002 allows for the thresholds' own statistical error).
inline constexpr double kToleranceSds = 3.0;
inline constexpr double kToleranceAbsolute = 0.002;

/// Estimate from `covered` of `experiments` limits at or above the true mean.
CoverageEstimate estimate_coverage(std::uint64_t covered, std::uint64_t experiments, double cl);

}  // namespace uplim::coverage
