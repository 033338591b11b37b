// Physical constants and unit conversions of the recoil-rate models (CODATA
// 2018 and the exact SI definitions; docs/models.md gives the sources and
// the independent check).
#pragma once

namespace uplim::models {

inline constexpr double kHbarC = 0.1973269804;            ///< hbar c in GeV fm
inline constexpr double kAtomicMassUnit = 0.93149410242;  ///< 1 u in GeV/c^2
inline constexpr double kProtonMass = 0.93827208816;      ///< GeV/c^2
inline constexpr double kElectronMass = 0.51099895e-3;    ///< GeV/c^2
inline constexpr double kSpeedOfLight = 299792.458;       ///< km/s
/// 1 GeV/c^2 in kg: 10^9 times the elementary charge (C) over c^2 (m/s), both exact.
inline constexpr double kGeVInKg = 1e9 * 1.602176634e-19 / (299792458.0 * 299792458.0);
inline constexpr double kSecondsPerDay = 86400;
inline constexpr double kDaysPerYear = 365.25;           ///< the Julian year
inline constexpr double kReferenceCrossSection = 1e-45;  ///< cm^2, the rates' normalisation

}  // namespace uplim::models
