// The root finder: its reentrant core (detail::find_root, which prints
// nothing and tells how it failed) and the faithful RZERO on top, which
// prints the failure lines.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace uplim::detail {

// The two failure lines of RZERO (numerics/rzero_messages.cpp).
void rzero_same_sign_message();
void rzero_too_many_calls_message();

enum class RootFailure { none, same_sign, too_many_calls };

/// RZERO without its messages: the same evaluations and results, and how the
/// search ended.
template <class F>
RootFailure find_root(const double& A, const double& B, double& X0, double& R, const double& EPS,
                      const std::int32_t& MXF, F&& Fn) {
  // Which call of F this is: the first, an ordinary one, the closing one.
  const std::int64_t first_call = 1;
  const std::int64_t other_call = 2;
  const std::int64_t closing_call = 3;
  const double eps = EPS;
  const std::int32_t max_calls = MXF;

  double xa = std::min(A, B);
  double xb = std::max(A, B);
  double fa = Fn(xa, first_call);
  double fb = Fn(xb, other_call);
  if (fa * fb > 0) {
    X0 = 0;
    R = -2 * (xb - xa);
    return RootFailure::same_sign;
  }
  // X0 is the working estimate throughout, as the interface promises.
  double& x = X0;
  double fx = 0;
  double x1 = 0, f1 = 0, x2 = 0, f2 = 0, x3 = 0, f3 = 0;
  double ee = 0;
  std::int32_t calls = 0;  // counted evaluations; the starting two are not counted

  enum class Step { bisect, evaluate, interpolate, done, too_many_calls };
  Step step = Step::bisect;
  while (true) {
    switch (step) {
      case Step::bisect:
        x = 0.5 * (xa + xb);
        R = x - xa;
        ee = eps * (std::abs(x) + 1);
        if (R <= ee) {
          step = Step::done;
          break;
        }
        x1 = xa, f1 = fa;
        x2 = xb, f2 = fb;
        step = Step::evaluate;
        break;

      case Step::evaluate:
        fx = Fn(x, other_call);
        ++calls;
        if (calls > max_calls) {
          step = Step::too_many_calls;
          break;
        }
        if (fx * fa > 0) {
          xa = x, fa = fx;
        } else {
          xb = x, fb = fx;
        }
        step = Step::interpolate;
        break;

      case Step::interpolate: {
        // Parabola through (X1, F1), (X2, F2), (X, FX), multiplied by (X1 - X):
        // CA t^2 + CB t + CC, from the two divided differences.
        double u1 = f1 - f2;
        double u2 = x1 - x2;
        double u3 = f2 - fx;
        double u4 = x2 - x;
        step = Step::bisect;
        if (u2 == 0 || u4 == 0) break;
        x3 = x, f3 = fx;
        u1 = u1 / u2;
        u2 = u3 / u4;
        const double ca = u1 - u2;
        const double cb = (x1 + x2) * u2 - (x2 + x) * u1;
        const double cc = (x1 - x) * f1 - x1 * (ca * x1 + cb);
        if (ca == 0) {
          if (cb == 0) break;
          x = -cc / cb;
        } else {
          u3 = cb / (2 * ca);
          u4 = u3 * u3 - cc / ca;
          if (u4 < 0) break;
          // The root on the same side of the vertex as the old X (sign bit, so
          // a negative zero counts as negative).
          x = std::copysign(std::sqrt(u4), x + u3) - u3;
        }
        if (x < xa || x > xb) break;
        R = std::min(std::abs(x - x3), std::abs(x - x2));
        ee = eps * (std::abs(x) + 1);
        if (R > ee) {
          x1 = x2, f1 = f2;
          x2 = x3, f2 = f3;
          step = Step::evaluate;
          break;
        }
        // The step was within the tolerance: bracket the zero within EE on
        // both sides of X, or go on from the point one tolerance away.
        fx = Fn(x, other_call);
        step = Step::done;
        if (fx == 0) break;
        double xx;
        double ff;
        if (fx * fa < 0) {
          xx = x - ee;
          if (xx <= xa) break;
          ff = Fn(xx, other_call);
          xb = xx, fb = ff;
        } else {
          xx = x + ee;
          if (xx >= xb) break;
          ff = Fn(xx, other_call);
          xa = xx, fa = ff;
        }
        if (fx * ff <= 0) break;
        calls += 2;
        if (calls > max_calls) {
          step = Step::too_many_calls;
          break;
        }
        x1 = x3, f1 = f3;
        x2 = x, f2 = fx;
        x = xx, fx = ff;
        step = Step::interpolate;
        break;
      }

      case Step::done:
        R = ee;
        Fn(x, closing_call);
        return RootFailure::none;

      case Step::too_many_calls:
        X0 = 0;
        R = -0.5 * std::abs(xb - xa);
        return RootFailure::too_many_calls;
    }
  }
}

}  // namespace uplim::detail

namespace uplim {

template <class F>
double RZERO(const double& A, const double& B, double& X0, double& R, const double& EPS,
             const std::int32_t& MXF, F&& Fn) {
  switch (detail::find_root(A, B, X0, R, EPS, MXF, Fn)) {
    case detail::RootFailure::none:
      break;
    case detail::RootFailure::same_sign:
      detail::rzero_same_sign_message();
      break;
    case detail::RootFailure::too_many_calls:
      detail::rzero_too_many_calls_message();
      break;
  }
  return X0;
}

}  // namespace uplim
