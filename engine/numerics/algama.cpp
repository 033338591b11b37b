// ln Gamma(X) by rational approximations on (0, 12] and the Stirling series
// beyond; ALOGAM is a second name for the same routine.
#include <cmath>

#include "numerics/numerics_core.hpp"
#include "uplim/faithful/numerics.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim {
namespace {

// Rational approximations P(V) / Q(V); element 0 multiplies V^6, element 6 is
// the constant term, and every denominator has leading coefficient 1.
constexpr double P1[7] = {3.842873656745991, 52.70689375300983,  55.58404572351531,
                          -215.135135737257, -245.8726172229242, -57.50089360304123,
                          -2.335909894951284};
constexpr double Q1[7] = {1.0,
                          33.73304790707074,
                          193.8778403437713,
                          308.8295497342428,
                          150.0683906489095,
                          20.10685134433395,
                          0.4571742028250299};
constexpr double P2[7] = {4.874020139683863,  248.84525168574075,  2179.7366058895914,
                          3797.5124011525118, -1977.8070769841645, -3692.9834005591283,
                          -560.1777353780387};
constexpr double Q2[7] = {1.0,
                          95.09991741820893,
                          1561.2045277928635,
                          7234.008792894807,
                          10459.576594058959,
                          4169.941515320023,
                          276.785836238041};
constexpr double P3[7] = {-6880.624009459425, -430699.6981957098, -4750459.465343956,
                          -2942344.593032234, 36321804.93154257,  -3356778.281454576,
                          -24804369.48828593};
constexpr double Q3[7] = {1.0,
                          -1421.682983965146,
                          -155528.9028085353,
                          -3415251.710801107,
                          -20969623.25580444,
                          -34544175.09334395,
                          -9160558.286371317};
// Stirling series above 12; C[3] is ln sqrt(2 pi) to 14 digits.
constexpr double C[5] = {0.11224921356561, 0.079591692961204, -0.001708779461102, 0.91893853320467,
                         1.3469905627879};

// Numerator and denominator by Horner's rule from the highest power, side by side.
double ratio(const double (&p)[7], const double (&q)[7], double v) {
  double num = p[0];
  double den = q[0];
  for (int i = 1; i < 7; ++i) {
    num = v * num + p[i];
    den = v * den + q[i];
  }
  return num / den;
}

void report_non_positive(double x) {
  static const records::Format format("('NON-POSITIVE ARGUMENT  X = ',1P,E15.6)");
  records::TextOutput::standard_output().write(format, {x});
}

}  // namespace

namespace detail {

double log_gamma(double X) {
  if (X <= 0) return 0;
  if (X == 1 || X == 2) return 0;
  if (X <= 0.5) return X * ratio(P1, Q1, X + 1) - std::log(X);
  if (X <= 1.5) return (X - 1) * ratio(P1, Q1, X);
  if (X <= 4) return (X - 2) * ratio(P2, Q2, X);
  if (X <= 12) return ratio(P3, Q3, X);
  const double z = 1 / (X * X);
  return ((C[2] * z + C[1]) * z + C[0]) / (X * (C[4] + z)) + (C[3] + ((X - 0.5) * std::log(X) - X));
}

}  // namespace detail

double ALGAMA(const double& X) {
  if (X <= 0) report_non_positive(X);
  return detail::log_gamma(X);
}

double ALOGAM(const double& X) {
  return ALGAMA(X);
}

}  // namespace uplim
