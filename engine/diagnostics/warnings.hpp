// Where the core's computations report the warning and trace lines that the
// faithful routines print. The core itself prints nothing: a faithful entry
// point installs its printer for the time of its call (per thread), and a
// core call made from elsewhere reports to no one.
#pragma once

#include <cstdint>

#include "uplim/detail/rzero_impl.hpp"

namespace uplim::detail {

/// One evaluation of the objective, for its trace lines.
struct ObjectiveTrace {
  double mu;
  std::int64_t I;
  std::int64_t ncalls;  // before the evaluation is counted
  std::int64_t mmax;
  const double* f;  // the widths; f[mmax] is read only by the trace
  double cmax;
  double result;
  double mub;
};

class Warnings {
 public:
  virtual void gamdis_illegal(double x, double a) = 0;
  virtual void gamdis_no_convergence(double x, double a) = 0;
  virtual void dgausn_out_of_range(double p) = 0;
  virtual void root_failure(RootFailure failure) = 0;
  /// The first estimate stopped because y_vs_CLf refused an interval.
  virtual void estimate_refused(std::int64_t status) = 0;
  /// Called after every counted evaluation of the objective (trace only).
  virtual void objective_evaluated(const ObjectiveTrace& trace) = 0;

 protected:
  ~Warnings() = default;
};

/// The printer installed on this thread, or nullptr.
Warnings* active_warnings() noexcept;

/// Installs `w` on this thread for the lifetime of the scope.
class WarningsScope {
 public:
  explicit WarningsScope(Warnings* w) noexcept;
  ~WarningsScope();
  WarningsScope(const WarningsScope&) = delete;
  WarningsScope& operator=(const WarningsScope&) = delete;

 private:
  Warnings* previous_;
};

inline void report_root_failure(RootFailure failure) {
  if (failure == RootFailure::none) return;
  if (Warnings* w = active_warnings()) w->root_failure(failure);
}

}  // namespace uplim::detail
