// The mean inverse speed averaged over the Earth's orbit, tabulated once for
// a halo and a lab motion. The direct average (mean_inverse_speed with an
// annual-average LabMotion) is an adaptive quadrature over the orbital phase
// at every call; a recoil spectrum evaluates it at thousands of energies per
// isotope. Between its kinks in v_min (where v_min = |v_esc - v_E| or
// v_esc + v_E at the extremes of the lab speed) the average is smooth, and
// the table holds it as Chebyshev series on pieces between them, halved
// until each series agrees with the direct average within the stated
// accuracy at points between its nodes.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "uplim/models/halo.hpp"
#include "uplim/models/lab_motion.hpp"

namespace uplim::models {

/// eta(v_min) of the annual average as a table.
///
///     uplim::models::Halo halo;
///     uplim::models::LabMotion motion;  // the annual average
///     auto table = uplim::models::annual_eta_table(halo, motion);
///     double eta = (*table)(300.0);  // s/km, within kRelative of the direct average
class AnnualEtaTable {
 public:
  /// The table's accuracy: |table - direct average| <= kRelative * eta +
  /// kAbsolute * eta(0).
  static constexpr double kRelative = 1e-10;
  static constexpr double kAbsolute = 1e-14;
  /// Chebyshev nodes per piece: a series of degree kDegree.
  static constexpr std::size_t kDegree = 16;

  /// Builds the table for an annual-average motion (ModelError otherwise, or
  /// for a bad halo or motion).
  AnnualEtaTable(const Halo& halo, const LabMotion& motion);

  /// eta in s/km at v_min (km/s): 0 at and beyond end(), eta(0) below 0.
  double operator()(double v_min) const;
  /// v_esc plus the largest lab speed: no WIMP is faster.
  double end() const { return edges_.back(); }
  /// The pieces of the table.
  std::size_t pieces() const { return edges_.size() - 1; }
  /// The largest difference from the direct average found at the check
  /// points while building, as a share of the accuracy allowed there (<= 1/4).
  double largest_check_error() const { return largest_check_; }

 private:
  std::vector<double> edges_;         // the pieces' ends, ascending
  std::vector<double> coefficients_;  // kDegree + 1 per piece
  double largest_check_ = 0;
};

/// The table of a halo and an annual-average motion, built on first use and
/// shared by every later call with the same values (thread-safe).
std::shared_ptr<const AnnualEtaTable> annual_eta_table(const Halo& halo, const LabMotion& motion);

}  // namespace uplim::models
