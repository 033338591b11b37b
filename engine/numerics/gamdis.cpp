// The regularized lower incomplete gamma function P(A, X): a power series, a
// continued fraction for the upper tail, or a series for small X built on a
// short power series of 1/Gamma.
#include <array>
#include <cmath>

#include "diagnostics/warnings.hpp"
#include "numerics/numerics_core.hpp"
#include "uplim/faithful/numerics.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim {
namespace {

// (1/Gamma(1 + A) - 1) / A = C[0] + C[1] A + ... + C[13] A^13: the power series
// of 1/Gamma (Abramowitz and Stegun 6.1.34) from its second coefficient, to
// seven decimals, each stored as the double of its single-precision value.
constexpr double C[14] = {0.5772156715393066,     -0.6558781266212463,    -0.0420025996863842,
                          0.16653859615325928,    -0.04219770058989525,   -0.0096220001578331,
                          0.007218900136649609,   -0.001165200024843216,  -0.00021519999427255243,
                          0.0001281000004382804,  -2.010000025620684e-05, -1.3000000080864993e-06,
                          1.0999999631167157e-06, -2.0000000233721948e-07};

// Single-precision values of 0.6931472, 1e-5 and 5e-7, used as doubles.
constexpr double LN2 = 0.6931471824645996;
constexpr double TOL1 = 9.999999747378752e-06;
constexpr double TOL2 = 4.999999987376214e-07;
constexpr int NMAX = 300;

// ln Gamma at the whole numbers 0..kWholeLogGammas - 1, computed once by
// log_gamma itself: the levels ask for A = m + 1 with the count m of an
// interval, so ln Gamma(A + 1) is asked for again and again at the same
// arguments, and the stored values are the very ones log_gamma returns.
constexpr int kWholeLogGammas = 130;

double log_gamma_at(double x) {
  static const std::array<double, kWholeLogGammas> whole = [] {
    std::array<double, kWholeLogGammas> t{};
    for (int k = 0; k < kWholeLogGammas; ++k) t[k] = detail::log_gamma(k);
    return t;
  }();
  if (x >= 0 && x < kWholeLogGammas) {
    const int k = static_cast<int>(x);
    if (k == x) return whole[k];
  }
  return detail::log_gamma(x);
}

// ln of X^A e^-X / Gamma(A + 1), the factor in front of both the series and
// the continued fraction.
double log_prefactor(double x, double a, double xlog) {
  const double a1 = a + 1;
  return a * xlog - x - log_gamma_at(a1);
}

// Gamma(A) - X^A / A for A < 0.5 from the 1/Gamma series; the |Y| < 1 form
// sums (exp(Y) - 1) / Y itself to avoid the cancellation in exp(Y) - 1.
bool small_a_gamma_minus_power(double a, double xlog, double& u) {
  double h = C[13];
  for (int i = 12; i >= 0; --i) h = a * h + C[i];
  const double g = -h / (a * h + 1);
  const double y = a * xlog;
  if (std::abs(y) >= 1) {
    u = g - (std::exp(y) - 1) / a;
    return true;
  }
  double e = 1;
  double term = 1;
  for (int n = 2; n <= NMAX; ++n) {
    term = y * term / n;
    e = e + term;
    if (TOL2 * e >= std::abs(term)) {
      u = g - e * xlog;
      return true;
    }
  }
  return false;
}

}  // namespace

namespace detail {

double gamdis(double X, double A, GammaStatus& status) {
  status = GammaStatus::ok;
  if (X == 0) return 0;
  if (X < 0 || A <= 0) {
    status = GammaStatus::illegal;
    return 0;
  }
  return gamdis(X, A, std::log(X), status);
}

double gamdis(double X, double A, double xlog, GammaStatus& status) {
  status = GammaStatus::ok;
  if (X == 0) return 0;
  if (X < 0 || A <= 0) {
    status = GammaStatus::illegal;
    return 0;
  }
  const double xc = X < 0.25 ? -LN2 / xlog : X + 0.25;

  if (A > xc) {
    // Series for gamma(A, X): sum of X^n / ((A + 1) ... (A + n)).
    double term = 1;
    double sum = 1;
    for (int n = 1; n <= NMAX; ++n) {
      term = X * term / (n + A);
      sum = sum + term;
      if (TOL1 * sum >= std::abs(term)) return sum * std::exp(log_prefactor(X, A, xlog));
    }
    status = GammaStatus::no_convergence;
    return 0;
  }

  if (X > 1.5) {
    // Continued fraction for the upper tail Q(A, X), summed as a series of
    // its successive convergents' differences.
    double s = 0;
    double d = 1 - A;
    double p = (X - 1 - A) * (X + d);
    double q = 4 * (X + d);
    double term = 1;
    double sum = 1;
    double rho = 0;
    for (int n = 2; n <= NMAX; ++n) {
      s = s + d;
      p = p + q;
      q = q + 8;
      d = d + 2;
      const double v = s * (1 + rho);
      rho = v / (p - v);
      term = term * rho;
      sum = sum + term;
      if (TOL1 * sum >= std::abs(term)) {
        return 1 - std::exp(log_prefactor(X, A, xlog)) * A * sum / (1 + X - A);
      }
    }
    status = GammaStatus::no_convergence;
    return 0;
  }

  // Small X: Gamma(A, X) = U + X^(A+1) / (A + 1) * SUM with U = Gamma(A) - X^A / A.
  double u;
  if (A < 0.5) {
    if (!small_a_gamma_minus_power(A, xlog, u)) {
      status = GammaStatus::no_convergence;
      return 0;
    }
  } else {
    u = std::tgamma(A) - std::exp(A * xlog) / A;
  }
  double s = A * X;
  double t = A + 1;
  double w = A + 3;
  double term = 1;
  double sum = 1;
  for (int n = 2; n <= NMAX; ++n) {
    s = X + s;
    t = t + w;
    w = w + 2;
    term = -(s * term / t);
    sum = sum + term;
    if (TOL2 * sum >= std::abs(term)) {
      return 1 - A * (std::exp((A + 1) * xlog) * sum / (A + 1) + u) / std::tgamma(A + 1);
    }
  }
  status = GammaStatus::no_convergence;
  return 0;
}

// Hands a failure of gamdis to the warnings printer of this thread.
static void report_gamdis(GammaStatus status, double X, double A) {
  if (status != GammaStatus::ok) {
    if (Warnings* w = active_warnings()) {
      if (status == GammaStatus::illegal) {
        w->gamdis_illegal(X, A);
      } else {
        w->gamdis_no_convergence(X, A);
      }
    }
  }
}

double gamdis_reported(double X, double A) {
  GammaStatus status;
  const double p = gamdis(X, A, status);
  report_gamdis(status, X, A);
  return p;
}

double gamdis_reported(double X, double A, double xlog) {
  GammaStatus status;
  const double p = gamdis(X, A, xlog, status);
  report_gamdis(status, X, A);
  return p;
}

void print_gamdis_illegal(double x, double a) {
  static const records::Format format("('ILLEGAL ARGUMENT(S) X = ',E15.8,'  A = ',E15.8)");
  records::TextOutput::standard_output().write(format, {x, a});
}

void print_gamdis_no_convergence(double x, double a) {
  static const records::Format format("('PROBLEMS WITH CONVERGENCE, X = ',E15.8,'  A = ',E15.8)");
  records::TextOutput::standard_output().write(format, {x, a});
}

}  // namespace detail

double GAMDIS(const double& X, const double& A) {
  detail::GammaStatus status;
  const double p = detail::gamdis(X, A, status);
  if (status == detail::GammaStatus::illegal) detail::print_gamdis_illegal(X, A);
  if (status == detail::GammaStatus::no_convergence) detail::print_gamdis_no_convergence(X, A);
  return p;
}

}  // namespace uplim
