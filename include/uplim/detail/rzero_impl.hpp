// Implementation of the template root finder declared in numerics.hpp.
#pragma once

#include <cmath>
#include <cstdint>

namespace uplim {

template <class F>
double RZERO(const double& A, const double& B, double& X0, double& R, const double& EPS,
             const std::int32_t& MXF, F&& Fn) {
  // To be written.
  (void)A; (void)B; (void)EPS; (void)MXF; (void)Fn;
  X0 = 0;
  R = -1;
  return X0;
}

}  // namespace uplim
