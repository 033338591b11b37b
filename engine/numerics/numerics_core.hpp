// The numerical routines without their messages: each returns how it fared,
// and the faithful routines of uplim/faithful/numerics.hpp print from that.
#pragma once

#include <cstdint>

namespace uplim::detail {

/// ALGAMA's value (0, without its message, for X <= 0).
double log_gamma(double X);

enum class GammaStatus { ok, illegal, no_convergence };

/// GAMDIS's value; status tells which of its messages it would print.
double gamdis(double X, double A, GammaStatus& status);
/// gamdis with xlog = std::log(X) given by the caller (read only for X > 0),
/// for callers that need P(A, X) at one X for many A: the same value and
/// status bit for bit.
double gamdis(double X, double A, double xlog, GammaStatus& status);
/// gamdis, reporting a failure to the warnings printer of this thread.
double gamdis_reported(double X, double A);
/// gamdis_reported with xlog = std::log(X) given by the caller.
double gamdis_reported(double X, double A, double xlog);
void print_gamdis_illegal(double x, double a);
void print_gamdis_no_convergence(double x, double a);

/// DGAUSN's value and IFAIL, without its message.
double normal_quantile(double P, std::int64_t& IFAIL);
void print_dgausn_out_of_range(double p);

}  // namespace uplim::detail
