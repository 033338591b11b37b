// The standard normal distribution function from Cody's rational Chebyshev
// approximations of erf (|X|/sqrt 2 below 0.5) and erfc (0.5 to 4, and above).
#include <cmath>

#include "uplim/faithful/numerics.hpp"

namespace uplim {
namespace {

// Element i multiplies t^i: element 0 is the constant term.
constexpr double P1[4] = {242.66795523053176, 21.979261618294153, 6.996383488619135,
                          -0.035609843701815386};
constexpr double Q1[4] = {215.0588758698612, 91.1649054045149, 15.082797630407788, 1.0};
constexpr double P2[8] = {300.4592610201616, 451.9189537118729,     339.3208167343437,
                          152.9892850469404, 43.162227222056735,    7.2117582508830935,
                          0.564195517478974, -1.368648573827167e-07};
constexpr double Q2[8] = {
    300.4592609569833,  790.9509253278981, 931.3540948506096,  638.9802644656312,
    277.58544474398764, 77.00015293522948, 12.782727319629423, 1.0};
constexpr double P3[5] = {-0.002996107077035422, -0.04947309106232507, -0.22695659353968692,
                          -0.2786613086096478, -0.02231924597341847};
constexpr double Q3[5] = {0.010620923052846792, 0.19130892610782985, 1.051675107067932,
                          1.9873320181713525, 1.0};

// One unit in the last place below the double nearest to 1/sqrt(2).
constexpr double ONE_OVER_SQRT2 = 0.7071067811865475;
constexpr double ONE_OVER_SQRTPI = 0.5641895835477563;

// Numerator and denominator side by side, Horner's rule from the leading
// coefficient; the callers combine them left to right (V * P / Q).
template <int N>
void horner_pair(const double (&p)[N], const double (&q)[N], double t, double& num, double& den) {
  num = p[N - 1];
  den = q[N - 1];
  for (int i = N - 2; i >= 0; --i) {
    num = t * num + p[i];
    den = t * den + q[i];
  }
}

}  // namespace

double DFREQ(const double& X) {
  const double v = std::abs(X) * ONE_OVER_SQRT2;
  const double y = v * v;
  double erf;
  double erfc;
  double num;
  double den;
  if (v < 0.5) {
    horner_pair(P1, Q1, y, num, den);
    erf = v * num / den;
    erfc = 1 - erf;
  } else if (v < 4) {
    horner_pair(P2, Q2, v, num, den);
    erfc = std::exp(-y) * num / den;
    erf = 1 - erfc;
  } else {
    const double z = 1 / y;
    horner_pair(P3, Q3, z, num, den);
    erfc = std::exp(-y) * (z * num / den + ONE_OVER_SQRTPI) / v;
    erf = 1 - erfc;
  }
  if (X > 0) return 0.5 * erf + 0.5;
  return 0.5 * erfc;
}

}  // namespace uplim
