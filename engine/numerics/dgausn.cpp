// The standard normal quantile: a rational starting value refined by one
// third-order step of the Taylor series of the inverse about it.
#include <cmath>

#include "diagnostics/warnings.hpp"
#include "numerics/numerics_core.hpp"
#include "uplim/faithful/numerics.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim {
namespace {

// One unit in the last place above the double nearest to sqrt(2 pi).
constexpr double SQRT_2PI = 2.5066282746310007;
constexpr double ONE_THIRD = 0.3333333333333333;

}  // namespace

namespace detail {

void print_dgausn_out_of_range(double p) {
  static const records::Format format("('ARGUMENT P =',1P,D15.8,' NOT IN RANGE')");
  records::TextOutput::standard_output().write(format, {p});
}

double normal_quantile(double P, std::int64_t& IFAIL) {
  // Written as "not inside (0, 1)" so that a NaN is refused too rather than
  // coming back as a quantile with IFAIL = 0.
  if (!(P > 0 && P < 1)) {
    IFAIL = 1;
    return 0;
  }
  IFAIL = 0;
  if (P == 0.5) return 0;
  const double q = P > 0.5 ? 1 - P : P;
  const double t = std::sqrt(-(std::log(q) + std::log(q)));
  double x =
      t - (t * (7.47395 * t + 494.877) + 1637.72) / (t * (t * (117.9407 + t) + 908.401) + 659.935);
  if (P < 0.5) x = -x;
  // X + D + X D^2/2 + (2X^2 + 1) D^3/6 + (6X^3 + 7X) D^4/24, in nested form.
  const double s = x * x;
  const double d = (P - DFREQ(x)) * SQRT_2PI * std::exp(0.5 * s);
  return x + d * (1 + d * (0.5 * x + d * (x * (x + d * (0.875 + 0.75 * s)) + 0.5) * ONE_THIRD));
}

}  // namespace detail

double DGAUSN(const double& P, std::int64_t& IFAIL) {
  const double x = detail::normal_quantile(P, IFAIL);
  if (IFAIL == 1) detail::print_dgausn_out_of_range(P);
  return x;
}

}  // namespace uplim
