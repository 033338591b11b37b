// Gamma(X) by reduction to [3, 4] and a Chebyshev series there.
#include <cmath>
#include <cstdint>

#include "uplim/faithful/numerics.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim {
namespace {

// Chebyshev coefficients of Gamma on [3, 4] in the variable 2U - 7; the first
// is taken whole, not halved.
constexpr double G[16] = {
    3.6573877250833826,  1.9575434566612682,  0.3382971138261604, 0.04208951276557549,
    0.00428765048212909, 0.00036521216929462, 2.740064222642e-05, 1.81240233365e-06,
    1.0965775866e-07,    5.98718405e-09,      3.0769081e-10,      1.431793e-11,
    6.5109e-13,          2.596e-14,           1.11e-15,           4e-17};

void report_non_positive(double x) {
  static const records::Format format("('ARGUMENT IS NEGATIVE = ',1P,E15.1)");
  records::TextOutput::standard_output().write(format, {x});
}

}  // namespace

double GAMMA(const double& X) {
  if (X <= 0) {
    report_non_positive(X);
    return 0;
  }
  double u = X;
  double f = 1;
  // Gamma(U + 1) = U Gamma(U): shift U into [3, 4], collecting the factors in F.
  // The count for large X is kept as a double (no integer overflow). Once the
  // product overflows the result is infinite whatever the sum on [3, 4] is, so
  // the reduction stops there instead of counting down from a huge X.
  if (X < 3) {
    const auto n = static_cast<std::int64_t>(4 - X);
    for (std::int64_t i = 0; i < n; ++i) {
      f = f / u;
      u = u + 1;
    }
  } else {
    const double steps = std::trunc(X - 3);
    for (double i = 0; i < steps; ++i) {
      u = u - 1;
      f = u * f;
      if (std::isinf(f)) return f;
    }
  }
  const double h = 2 * u - 7;
  const double alfa = 2 * h;
  double b0 = 0;
  double b1 = 0;
  double b2 = 0;
  for (int i = 15; i >= 0; --i) {
    b0 = alfa * b1 + G[i] - b2;
    b2 = b1;
    b1 = b0;
  }
  return (b0 - h * b2) * f;
}

}  // namespace uplim
