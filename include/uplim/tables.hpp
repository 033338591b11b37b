// Table routines: CMax thresholds, the y_vs_CLf relation and the confidence
// level of one interval. Each loads its file(s) from the working directory on
// first use and keeps them for the rest of the process.
#pragma once

#include <cstdint>

namespace uplim {

/// Threshold of CMax for confidence level CL, width selector If and mean mu.
///
///     double t = uplim::CMaxinf(0.9, 1, 3.0);
double CMaxinf(const double& CL, const std::int64_t& If, const double& mu);
/// Switches the fine low-mean threshold table on or off; the next CMaxinf
/// call loads all threshold tables again. Returns 0.
double UseNewCMax(const bool& flag);

/// The standardized deviation y at which an interval of fraction f reaches
/// level CL for large means; status 0, 1, 2 on success, above 2 on refusal
/// (result -10).
double y_vs_CLf(const double& CL, const double& f, std::int64_t& status);

/// Confidence level of an interval holding m events with expected count x,
/// for a total mean mu (the coarse table, means up to about 54.6).
double ConfLev(const std::int64_t& m, const double& x, const double& mu, std::int64_t& status);
/// As ConfLev, from the fine table for mu <= 12 and m <= 5, else ConfLev.
///
///     std::int64_t status;
///     double c = uplim::ConfLevNew(0, 2.0, 3.0, status);
double ConfLevNew(const std::int64_t& m, const double& x, const double& mu, std::int64_t& status);
/// Switches the fine table of ConfLevNew off or on; the next call reloads it. Returns 0.
double UseNewConfL(const bool& flag);

/// Confidence level of an interval of fraction f with standardized deviation y,
/// for large means.
double Cinf(const double& y, const double& f, std::int64_t& status);

}  // namespace uplim
