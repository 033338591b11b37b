// UpperLim: argument checks, the storage block fupcom, and the trace line,
// around the core's limit search (which works on fupcom and upperlimcom).
#include <algorithm>
#include <cmath>

#include "faithful_support.hpp"
#include "limit/request_checks.hpp"
#include "limit/search_state.hpp"
#include "trace_switches.hpp"
#include "uplim/faithful/limit.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/stop.hpp"

namespace uplim {
namespace {

constexpr std::int64_t kMaxEvents = 149999;  // fupcom's arrays hold indices up to N+1

constexpr const double (&kFmin)[8] = fmin_by_selector;

// The events in the order UpperLim reads them, one event at a time: its
// signal fraction, then with a background its background fraction, each a
// number in [0, 1] and none below the one before it; before them, with a
// background, a background mean that is a number at or above 0.
void check_events(const std::int64_t& N, const double fsig[], const double& mub,
                  const double fbkg[]) {
  const bool with_background = mub != 0;
  // Zero events give the zero-event limit whatever the background is.
  if (N == 0) return;
  // An infinite background mean leaves no mean to search for: the limit would
  // come back as NaN with a clean status word.
  if (with_background && !detail::background_mean_allowed(mub)) {
    detail::stop_with_list({mub, " is not a permissible background mean (a number >= 0)."});
  }
  const auto n = static_cast<std::size_t>(N);
  const detail::FractionCheck signal = detail::check_fractions({fsig + 1, n});
  const detail::FractionCheck background =
      with_background ? detail::check_fractions({fbkg + 1, n}) : detail::FractionCheck{};
  // The first event with a fault; at one event, its signal fraction first.
  const bool signal_first = signal && (!background || signal.index <= background.index);
  const detail::FractionCheck& wrong = signal_first ? signal : background;
  if (!wrong) return;
  const char* which = signal_first ? "has signal fraction" : "has background fraction";
  if (wrong.fault == detail::FractionFault::not_a_fraction) {
    detail::stop_with_list(
        {"Event", wrong.index, which, wrong.value, ", which is not a number from 0 to 1."});
  }
  detail::stop_with_list({"Event", wrong.index, which, wrong.value, ", below", wrong.previous,
                          "of the event before it; events must be in increasing order."});
}

// The widest mixed intervals of the latest evaluation with a background, the
// first candidates of the next; process-wide like fupcom.
MixedWidthsWorkspace faithful_widths;

detail::SearchState fupcom_state() {
  FupCom& c = fupcom;
  detail::SearchState s{c.f,
                        c.fsig,
                        c.fbkg,
                        c.N,
                        c.CL,
                        c.If,
                        c.mucutf,
                        c.ncalls,
                        c.status,
                        c.mub,
                        c.fmin,
                        c.Csave,
                        c.mmax,
                        upperlimcom.Endpoints,
                        upperlimcom.ExtraRoots,
                        detail::faithful_tables()};
  s.widths = &faithful_widths;
  return s;
}

// Result of the evaluation at which ncalls was 0, for the trace only.
double fupsave = 0;

// What a search reads of the storage blocks from the call before (and keeps
// where it writes nothing), so that a search can be run again from the start.
class SearchStart {
 public:
  SearchStart()
      : mmax_(fupcom.mmax),
        status_(fupcom.status),
        ncalls_(fupcom.ncalls),
        endpoints_{upperlimcom.Endpoints[1], upperlimcom.Endpoints[2]},
        extra_roots_{upperlimcom.ExtraRoots[1], upperlimcom.ExtraRoots[2]} {
    std::copy(fupcom.Csave, fupcom.Csave + 10, Csave_);
  }
  void restore() const {
    fupcom.mmax = mmax_;
    fupcom.status = status_;
    fupcom.ncalls = ncalls_;
    std::copy(Csave_, Csave_ + 10, fupcom.Csave);
    for (int k = 0; k < 2; ++k) {
      upperlimcom.Endpoints[k + 1] = endpoints_[k];
      upperlimcom.ExtraRoots[k + 1] = extra_roots_[k];
    }
  }

 private:
  std::int64_t mmax_, status_, ncalls_;
  double Csave_[10];
  std::int64_t endpoints_[2];
  double extra_roots_[2];
};

}  // namespace

void detail::print_objective_trace(const ObjectiveTrace& t) {
  if (!fup_debug2) return;
  records::TextOutput& out = records::TextOutput::standard_output();
  if (t.I == 3)
    out.write_list({"ncalls, mmax, f(mmax), CMax:", t.ncalls, t.mmax, t.f[t.mmax], t.cmax});
  if (t.ncalls == 0) fupsave = t.result;
  // The first two evaluations of a root search are those at the ends of its
  // bracket; equal signs there make the root finder fail.
  if (t.ncalls == 1 && fupsave * t.result > 0) {
    out.write_list({"RZERO will fail: ", t.mu, t.mub, t.cmax, t.mmax});
  }
}

double UpperLim(const double& CL, const std::int64_t& If, const std::int64_t& N, double fsig[],
                const double& mub, double fbkg[], std::int64_t& Iflag) {
  if (N > kMaxEvents) detail::stop_with_list({N, ", the number of events, is above ", kMaxEvents});
  // A negative count would make the end markers below write outside the arrays.
  if (N < 0) detail::stop_with_list({N, ", the number of events, is below ", std::int64_t{0}});

  FupCom& c = fupcom;
  c.mucutf = 54.5;
  fsig[0] = 0;
  fsig[N + 1] = 1;
  c.mub = mub;
  for (int j = 1; j <= 7; ++j) c.fmin[j] = kFmin[j];
  // A background mean that is not a number counts as a background.
  const bool with_background = mub != 0;
  if (with_background) {
    fbkg[0] = 0;
    fbkg[N + 1] = 1;
    for (std::int64_t i = 0; i <= N + 1; ++i) {
      c.fsig[i] = fsig[i];
      c.fbkg[i] = fbkg[i];
    }
  }

  // A CL that is not a number is refused too: it would otherwise pass, and
  // without events the limit would be NaN with a clean status word.
  if (!detail::confidence_level_allowed(CL)) {
    detail::stop_with_list({CL, " is out of the permissible confidence level range."});
  }
  if (If < 1 || If > 7) {
    detail::stop_with_list({If, " is out of the permissible value selecting fmin."});
  }
  check_events(N, fsig, mub, fbkg);

  const detail::WarningsScope printing(detail::faithful_printer());
  // Without a background the widths stay as computed at the start and every
  // full evaluation writes the same Csave: the scan may evaluate signs alone
  // (limit/fup.cpp), unless fup traces its evaluations. When that leaves
  // mmax uncertain, the search runs again with full evaluations from the
  // same start, printing nothing: the first run printed every line (the
  // levels it skipped print none).
  const bool signs = !with_background && !detail::fup_debug2;
  const SearchStart start;
  detail::SearchOutcome out;
  for (int run = 0; run < 2; ++run) {
    detail::SearchState state = fupcom_state();
    state.sign_evaluations = signs && run == 0;
    const detail::WarningsScope silent(run == 0 ? detail::active_warnings() : nullptr);
    try {
      out = detail::search_limit(state, CL, If, N, fsig, mub, Iflag);
    } catch (const detail::ThresholdRangeError& e) {
      detail::stop_for(e);
    } catch (const detail::DeviationRangeError& e) {
      detail::stop_for(e);
    }
    if (!state.mmax_uncertain) break;
    start.restore();
  }
  if (N == 0 || out.zero_limit) return out.result;

  if (detail::upperlim_debug) {
    // Without a first estimate there is no interval of one: its width and y
    // are written as 0.
    static const records::Format trace(
        "('N, m, mu, f(m), y_vs_CLf(CMax,f(m)), fhigh, Endpoints', 2I5,F12.2,3F9.5,2I6)");
    records::TextOutput::standard_output().write(
        trace, {N, c.mmax, out.X0, out.estimate_width, out.estimate_y, out.fhigh,
                upperlimcom.Endpoints[1], upperlimcom.Endpoints[2]});
  }
  return out.result;
}

double fup(const double& mu, const std::int64_t& I) {
  const detail::WarningsScope printing(detail::faithful_printer());
  detail::SearchState state = fupcom_state();
  try {
    return detail::objective(state, mu, I);
  } catch (const detail::ThresholdRangeError& e) {
    detail::stop_for(e);
  }
}

}  // namespace uplim
