// The upper-limit solver: UpperLim, its objective fup and their shared storage.
#pragma once

#include <cstdint>

#include "uplim/detail/min_widths.hpp"

namespace uplim {

/// Storage shared by UpperLim and fup (process-wide). Arrays keep their
/// natural indices: f[m] for m = 0..N, fsig[i] and fbkg[i] for i = 0..N+1,
/// fmin[1..7] (element 0 unused), Csave[0..9].
struct FupCom {
  double f[150001];
  std::int64_t N;
  double CL;
  std::int64_t If;
  double mucutf;
  std::int64_t ncalls;
  std::int64_t status;
  double fsig[150001];
  double fbkg[150001];
  double mub;
  double fmin[8];
  double Csave[10];
  std::int64_t mmax;
};
extern FupCom fupcom;

/// Results of UpperLim beyond its return value. Endpoints[1], Endpoints[2]
/// and ExtraRoots[1], ExtraRoots[2] are used; element 0 is unused.
struct UpperLimCom {
  std::int64_t Endpoints[3];
  double ExtraRoots[3];
};
extern UpperLimCom upperlimcom;

/// Upper limit at confidence level CL on the expected number of signal events,
/// given N events at cumulative signal fractions fsig[1..N] (nondecreasing;
/// fsig[0] and fsig[N+1] are overwritten with 0 and 1). With a known background
/// mean mub != 0, fbkg[1..N] are the same events' background fractions.
/// Iflag receives the status word. N outside 0..149999, CL outside 0.8..0.995,
/// If outside 1..7, and for N >= 1 a fraction that is not a number in [0, 1]
/// or below the one before it, or a background mean that is negative or not
/// a number, print one line naming the value and end the program with
/// argument_exit_status (2). The same computation without process-wide
/// state: uplim::upper_limit (uplim/core/limit.hpp).
///
///     double fsig[3] = {0, 0.5, 1}, fbkg[3];
///     std::int64_t iflag;
///     double ul = uplim::UpperLim(0.9, 1, 1, fsig, 0.0, fbkg, iflag);
double UpperLim(const double& CL, const std::int64_t& If, const std::int64_t& N, double fsig[],
                const double& mub, double fbkg[], std::int64_t& Iflag);

/// The objective whose zero is the limit: CMax minus its threshold at total
/// mean mu, from the state left in fupcom by UpperLim.
double fup(const double& mu, const std::int64_t& I);

}  // namespace uplim
