// Table routines: CMax thresholds, the y_vs_CLf relation and the confidence
// level of one interval. Each loads its file(s) from the working directory on
// first use and keeps them for the rest of the process. A file that is
// missing, unreadable, short or breaks the rules of its table ends the program
// with a diagnostic naming the file, the line and the rule (non-zero exit).
// Storage blocks: uplim/faithful/table_storage.hpp; prepared nodes of ConfLev
// and ConfLevNew: uplim/faithful/conflev_nodes.hpp. The same routines as functions of a
// table set, without process-wide state: uplim/core/table_set.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uplim/faithful/conflev_nodes.hpp"

namespace uplim {

/// Threshold of CMax for confidence level CL, width selector If and mean mu;
/// never below CL, except 0 from the CMaxfLow.txt table for a mean below 1.6.
/// With the fine low-mean table on, a mean below 1.6 gives CL (no mean that
/// small can be excluded). If outside 1..nif, or CL outside the grid of the
/// table used, prints one line and ends the program with argument_exit_status (2).
///
///     double t = uplim::CMaxinf(0.9, 1, 3.0);
double CMaxinf(const double& CL, const std::int64_t& If, const double& mu);
/// Switches the fine low-mean threshold table on or off; the next CMaxinf
/// call loads all threshold tables again. Returns 0.
double UseNewCMax(const bool& flag);

/// The standardized deviation y at which an interval of fraction f reaches
/// level CL for large means. status: 0 table, 1 carried to f = 0.01 (or 0.1)
/// by the power law, 2 normal-quantile form; refusals return -10 with
/// 3 CL > 0.9999, 4 f > 1, 5 f >= 0.01 and CL < 0.8, 6 normal quantile failed,
/// 7 CL or f not a number, or CL negative with f < 0.01.
///
///     std::int64_t status;
///     double y = uplim::y_vs_CLf(0.9, 0.05, status);
double y_vs_CLf(const double& CL, const double& f, std::int64_t& status);

/// Confidence level of an interval holding m events with expected count x,
/// for a total mean mu (the coarse table, means up to about 54.6). status 0
/// normal, 1 approximated outside the table, 2 invalid argument (negative m
/// or mu, or mu or x not a number) with result -1.
double ConfLev(const std::int64_t& m, const double& x, const double& mu, std::int64_t& status);
/// As ConfLev, from the fine table for mu <= 12 and m <= 5, else ConfLev.
///
///     std::int64_t status;
///     double c = uplim::ConfLevNew(0, 2.0, 3.0, status);
double ConfLevNew(const std::int64_t& m, const double& x, const double& mu, std::int64_t& status);
/// Switches the fine table of ConfLevNew off or on; the next call reloads it. Returns 0.
double UseNewConfL(const bool& flag);

/// Switches off (or on again) the check of each table file against
/// MANIFEST.txt in the working directory. The check is on by default: the
/// manifest is read (a checksum line that cannot be read, or a file given
/// two, ends the program), and with a digest set by UseManifestDigest a
/// table file that does not match its line ends the program with a
/// diagnostic naming the file. It applies to the loads that follow. Returns 0.
///
///     uplim::UseManifestCheck(false);  // tables edited on purpose
double UseManifestCheck(const bool& flag);

/// Sets the SHA-256 function with which the loads that follow compare each
/// table file with its manifest line (none at program start: these routines
/// use the standard library only, and compare no checksum without one).
/// Returns 0.
///
///     #include <uplim/sha256.hpp>        // target uplim::sha256
///     uplim::UseManifestDigest(uplim::sha256_hex);
double UseManifestDigest(std::string (*digest)(std::string_view bytes));

/// Confidence level of an interval of fraction f with standardized deviation y,
/// for large means. status 0 table, 1 f below 0.01 (power-law extension),
/// 2 deviation below the table (result 1), 3 above it (result 0), 4 f > 1
/// (result 1), 5 f < 1e-10 (result 1), 6 y or f not a number (result NaN).
///
///     std::int64_t status;
///     double c = uplim::Cinf(-1.5, 0.2, status);
double Cinf(const double& y, const double& f, std::int64_t& status);

}  // namespace uplim
