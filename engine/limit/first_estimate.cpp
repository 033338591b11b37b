#include "first_estimate.hpp"

#include <cmath>
#include <new>
#include <vector>

#include "diagnostics/warnings.hpp"
#include "limit/status_words.hpp"
#include "tables/status_codes.hpp"
#include "uplim/detail/table_grids.hpp"

namespace uplim::detail {
namespace {

// The single-precision value of 0.0001, the relative tolerance of the search.
constexpr double kEps = 9.999999747378752e-05;
// Start value of each pass's smallest estimate.
constexpr double kNoEstimate = 1e10;
constexpr int kMaxPasses = 5;

// See interval_widths.cpp: one version for the build's flags, one for AVX2.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define UPLIM_ESTIMATE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define UPLIM_ESTIMATE_CLONES
#endif

// What y_vs_CLf computes from f alone, for the intervals whose deviation
// comes straight from its table (f in [0.01, 1]): the row i and the weights
// of the interpolation in f, and ln f in the two forms the transformation
// reads. The widths do not change from pass to pass, so this is done once per
// estimate, and each pass adds only what depends on its threshold. The
// expressions are y_vs_CLf's own, in its order, so each y has its bits.
struct FromWidths {
  std::vector<std::int64_t> row;
  // The m at which the row changes (0 first, N + 1 last): a pass takes each
  // run of one row with that row's table values held fixed.
  std::vector<std::int64_t> run_starts;
  std::vector<double> df, rest_df;   // df and 1 - df
  std::vector<double> shift, scale;  // 1.7 ln f and 1 - 0.3 ln f
  std::vector<double> count;         // m as a double (a conversion the vector unit lacks)
  std::vector<char> from_table;      // f takes part and lies in [0.01, 1]
  std::vector<double> y, estimate;   // of the current pass
};

void prepare(FromWidths& p, const DeviationRelation& c, const double f[], std::int64_t N,
             double fmin) {
  const std::size_t size = static_cast<std::size_t>(N + 1);
  for (auto* v : {&p.df, &p.rest_df, &p.shift, &p.scale, &p.count, &p.y, &p.estimate}) {
    if (v->size() < size) v->resize(size);
  }
  if (p.row.size() < size) p.row.resize(size);
  if (p.from_table.size() < size) p.from_table.resize(size);
  p.run_starts.clear();
  for (std::int64_t m = 0; m <= N; ++m) {
    const double g = f[m];
    p.count[m] = static_cast<double>(m);
    const bool table = g > fmin && g >= deviation_lowest_f && g <= 1;
    p.from_table[m] = table;
    if (!table) {
      // Keeps the pass's loop over every m free of undefined reads.
      p.row[m] = 1;
      if (m == 0 || p.row[m - 1] != 1) p.run_starts.push_back(m);
      p.df[m] = p.rest_df[m] = p.shift[m] = 0;
      p.scale[m] = 1;
      continue;
    }
    const auto [i, df] = deviation_row_cell(g, c.rnf, c.nf);
    const double L = std::log(g);
    p.row[m] = i;
    if (m == 0 || p.row[m - 1] != i) p.run_starts.push_back(m);
    p.df[m] = df;
    p.rest_df[m] = 1 - df;
    p.shift[m] = 1.7 * L;
    p.scale[m] = 1 - 0.3 * L;
  }
  p.run_starts.push_back(N + 1);
}

// The per-m inputs of a pass, and the values of one run of one table row.
struct Columns {
  const double* df;
  const double* rest_df;
  const double* shift;
  const double* scale;
  const double* count;
  const double* f;
};
struct RowValues {
  double rest_dc, dc, a00, a10, a01, a11;
};

// y and t / f(m) for m = first .. end - 1, all of one row. Separate
// pointers that do not alias, so that the loop vectorises without checks.
[[gnu::always_inline]] inline void estimate_run(std::int64_t first, std::int64_t end, RowValues v,
                                                Columns in, double* __restrict y_out,
                                                double* __restrict estimate) {
  const double* __restrict df = in.df;
  const double* __restrict rest_df = in.rest_df;
  const double* __restrict shift = in.shift;
  const double* __restrict scale = in.scale;
  const double* __restrict count = in.count;
  const double* __restrict f = in.f;
  for (std::int64_t m = first; m < end; ++m) {
    const double Y = v.rest_dc * (rest_df[m] * v.a00 + df[m] * v.a10) +
                     v.dc * (rest_df[m] * v.a01 + df[m] * v.a11);
    const double y = (Y + shift[m]) / scale[m];
    const double y2 = y * y;
    const double t = (std::sqrt((4 * count[m] + y2) * y2) + y2) * 0.5 + count[m];
    y_out[m] = y;
    estimate[m] = t / f[m];
  }
}

// y and the estimate t / f(m) of every m at the threshold CL, for the m whose
// deviation comes from the table (the others are left to y_vs_CLf). Requires
// CL in [cbot, ctop]. The bilinear interpolation is y_vs_CLf's
// (1 - dc) ((1 - df) a00 + df a10) + dc ((1 - df) a01 + df a11).
UPLIM_ESTIMATE_CLONES
void pass_estimates(FromWidths& p, const DeviationRelation& c, double CL, const double f[]) {
  const auto [k, dc] = deviation_grid_cell(CL, c.clgrid);
  const double rest_dc = 1 - dc;
  const Columns in{p.df.data(),    p.rest_df.data(), p.shift.data(),
                   p.scale.data(), p.count.data(),   f};
  for (std::size_t r = 0; r + 1 < p.run_starts.size(); ++r) {
    const std::int64_t first = p.run_starts[r], end = p.run_starts[r + 1];
    const std::int64_t i = p.row[first];
    estimate_run(
        first, end,
        {rest_dc, dc, c.ytab[i][k], c.ytab[i + 1][k], c.ytab[i][k + 1], c.ytab[i + 1][k + 1]}, in,
        p.y.data(), p.estimate.data());
  }
}

// The estimate's columns on this thread, and the widths they were prepared
// for.
thread_local FromWidths prepared;
struct PreparedFor {
  const double* f = nullptr;
  std::int64_t N = -1;
  double fmin = 0;
};
thread_local PreparedFor prepared_for;

}  // namespace

EstimateColumns estimate_columns(const double f[], std::int64_t N, double fmin) {
  if (prepared_for.f != f || prepared_for.N != N || !(prepared_for.fmin == fmin)) return {};
  return {prepared.scale.data(), prepared.shift.data(), prepared.from_table.data()};
}

FirstEstimate first_estimate(SearchState& c, const double& CL, const std::int64_t& If,
                             const std::int64_t& N, const double fmin[], std::int64_t& Iflag) {
  FirstEstimate result;
  prepared_for = {};
  // Looked up where the first interval needs the relation, as y_vs_CLf would.
  const DeviationRelation* relation = nullptr;
  bool is_prepared = false;
  double mu = static_cast<double>(N);
  for (int pass = 1;; ++pass) {
    // Below the mean cut the large-mean relation does not apply.
    if (mu < c.mucutf) return result;
    const double T = cmax_threshold(c.tables.thresholds(), CL, If, mu);
    // With T on the relation's grid the intervals with f in [0.01, 1] take
    // their y from the table: computed for all m together.
    const bool on_grid = T >= deviation_bottom_cl && T <= deviation_top_cl;
    bool computed = false;
    double E = kNoEstimate;
    for (std::int64_t m = 0; m <= N; ++m) {
      if (!(c.f[m] > fmin[If])) continue;
      if (relation == nullptr) {
        relation = &c.tables.deviation_relation();
        try {
          prepare(prepared, *relation, c.f, N, fmin[If]);
          is_prepared = true;
          prepared_for = {c.f, N, fmin[If]};
        } catch (const std::bad_alloc&) {
          // Without the memory every interval calls y_vs_CLf: the same values.
        }
      }
      const bool together = on_grid && is_prepared;
      if (together && !computed) {
        pass_estimates(prepared, *relation, T, c.f);
        computed = true;
      }
      double y, estimate;
      if (together && prepared.from_table[m]) {
        c.status = kDeviationFromTable;
        y = prepared.y[m];
        estimate = prepared.estimate[m];
      } else {
        y = y_vs_clf(*relation, T, c.f[m], c.status);
        if (c.status > kLastDeviationForm) {
          if (Warnings* w = active_warnings()) w->estimate_refused(c.status);
          return result;
        }
        Iflag |= kEstimateStatusUnit * c.status;
        // The expected count t of the interval for which t - m = |y| sqrt(t).
        const double y2 = y * y;
        const double t =
            (std::sqrt((4 * static_cast<double>(m) + y2) * y2) + y2) * 0.5 + static_cast<double>(m);
        estimate = t / c.f[m];
      }
      if (estimate < E) {  // ties keep the smaller m
        E = estimate;
        result.best_status = c.status;
        c.mmax = m;
        result.width = c.f[m];
        result.y = y;
      }
    }
    if (pass > 1 && std::fabs(mu - E) / E < kEps) {
      result.converged = true;
      result.total_mean = E;
      return result;
    }
    mu = E;
    if (pass == kMaxPasses) {
      Iflag += kEstimateNotConverged;
      return result;
    }
  }
}

}  // namespace uplim::detail
