/*
 * Measures how far the answer of upper_limit lies from a root of the objective found by search, on
 * random sets of uniform events. The plan makes one task per event set; a task draws its events
 * once, then for each (CL, If) computes the limit and the reference root from the same request and
 * writes agreement, origin and relative difference as text. The merge counts these per (N, CL, If)
 * and keeps the largest difference. Texts and rows are matched by position, so both sides must
 * loop over cls, then ifs.
 */
#include "first_estimate_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <sstream>
#include <stdexcept>

#include "core/table_data_impl.hpp"
#include "limit/largest_root.hpp"
#include "limit/limit_search.hpp"
#include "random.hpp"
#include "uplim/core.hpp"
#include "uplim/detail/rzero_impl.hpp"

namespace uplim::coverage {
namespace {

// Above this count each set costs seconds (the widths grow as N^2), so fewer
// sets are drawn.
constexpr std::int64_t kLargeCount = 10000;
// The root search's tolerance and call limit, and the mean cut of fup.
constexpr double kEps = 9.999999747378752e-05;
constexpr std::int32_t kMaxCalls = 500;
constexpr double kMeanCut = 54.5;

// With 10 replicates, N = 10000 still gets 10 sets and N = 10001 gets 2; a request for 1 stays 1.
std::uint64_t sets_for(const CoverageOptions& options, std::int64_t n) {
  return n > kLargeCount ? std::min<std::uint64_t>(options.replicates, 2) : options.replicates;
}

// N ordered uniforms from exponential spacings: u_i = S_i / S_(N+1).
void uniform_events(tablegen::Stream& stream, std::int64_t n, std::vector<double>& fsig) {
  fsig.assign(static_cast<std::size_t>(n) + 2, 0.0);
  double s = 0;
  for (std::int64_t i = 1; i <= n + 1; ++i) {
    s += stream.exponential();
    fsig[i] = s;
  }
  // Dividing by the last sum scales the events into the unit interval in ascending order: spacings
  // 0.5, 1, 0.5 give sums 0.5, 1.5, 2 and so the events 0.25 and 0.75.
  for (std::int64_t i = 1; i <= n; ++i) fsig[i] /= s;
  fsig[n + 1] = 1;
}

}  // namespace

std::vector<Task> plan_first_estimate_check(const CoverageOptions& options) {
  std::vector<Task> tasks;
  const double combos = static_cast<double>(options.cls.size() * options.ifs.size());
  for (std::size_t p = 0; p < options.events.size(); ++p) {
    const auto n = static_cast<double>(options.events[p]);
    for (std::uint64_t r = 0; r < sets_for(options, options.events[p]); ++r) {
      // The set number r becomes the task's begin, which the stream key uses to give each set its
      // own draws.
      tasks.push_back(Task{p, r, r + 1, combos * (n + n * n / 2000)});
    }
  }
  return tasks;
}

std::string run_first_estimate_task(const TableSet& tables, const CoverageOptions& options,
                                    const Task& task) {
  const std::int64_t n = options.events.at(task.point);
  std::vector<double> fsig;
  // A block number of its own, apart from the coverage experiments.
  tablegen::Stream stream(tablegen::StreamKey{options.seed, tablegen::kCoverage,
                                              static_cast<std::uint32_t>(n),
                                              (std::uint64_t{0xFE} << 56) | task.begin});
  uniform_events(stream, n, fsig);
  LimitWorkspace workspace;
  std::string line;
  for (double cl : options.cls) {
    for (std::int64_t selector : options.ifs) {
      LimitRequest request;
      request.cl = cl;
      // If counts from 1, the array from 0, so a selector below 1 would read before its start.
      request.min_width = kMinWidths[selector - 1];
      // The span skips slot 0 and does not own the events, so fsig must outlive the request.
      request.fractions = std::span<const double>(fsig.data() + 1, static_cast<std::size_t>(n));
      const LimitResult result = upper_limit(tables, request, workspace);
      const double limit = result.limit;
      const bool from_estimate = result.first_estimate;
      const Objective objective(tables, request);
      // The search's answer without the first estimate: the root finder over
      // the bracket of the root search, then the largest root at the cuts of
      // fup.
      const double a = std::log(1 / (1 - cl));
      // The lower end is -ln(1 - CL), the zero-event limit of a plain Poisson mean. For N = 100
      // and CL 0.9 the bracket runs from 2.303 to 40 + 100 + 5 = 145.
      const double b = std::sqrt(static_cast<double>(n)) * 4 + static_cast<double>(n) + 5;
      auto fup = [&objective](const double& mu, const std::int64_t&) {
        return objective(mu).value;
      };
      double root = 0, accuracy = 0;
      (void)detail::find_root(a, b, root, accuracy, kEps, kMaxCalls, fup);
      // A positive accuracy is taken as the sign of a root found. That root need not be the
      // largest, hence the second search.
      if (accuracy > 0) {
        const detail::ObjectiveCuts cuts = detail::objective_cuts(tables.data(), kMeanCut);
        root = detail::largest_root(fup, a, b, root, accuracy, std::span(cuts.means, cuts.count),
                                    kEps, kMaxCalls)
                   .root;
      }
      // Without a root the set counts as disagreeing, because infinity fails the comparison below.
      // A limit of 100.05 against a root of 100 differs by 0.0005 and agrees.
      const double difference = accuracy > 0 ? std::fabs(limit - root) / root : INFINITY;
      const bool agree = difference < kAgreementDistance;
      char buffer[96];
      std::snprintf(buffer, sizeof buffer, "%d %d %a ", agree ? 1 : 0, from_estimate ? 1 : 0,
                    difference);
      line += buffer;
    }
  }
  return line;
}

std::vector<FirstEstimateRow> merge_first_estimate(const CoverageOptions& options,
                                                   const std::vector<Task>& tasks,
                                                   const std::vector<std::string>& results) {
  const std::size_t combos = options.cls.size() * options.ifs.size();
  std::vector<FirstEstimateRow> rows(options.events.size() * combos);
  for (std::size_t p = 0; p < options.events.size(); ++p) {
    std::size_t c = 0;
    for (double cl : options.cls) {
      for (std::int64_t selector : options.ifs) {
        FirstEstimateRow& r = rows[p * combos + c++];
        r.events = options.events[p];
        r.cl = cl;
        r.selector = selector;
      }
    }
  }
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    std::istringstream in(results.at(i));
    for (std::size_t c = 0; c < combos; ++c) {
      FirstEstimateRow& r = rows[tasks[i].point * combos + c];
      int agree = 0, from_estimate = 0;
      std::string difference;
      if (!(in >> agree >> from_estimate >> difference)) {
        throw std::runtime_error("first-estimate task: malformed result '" + results[i] + "'");
      }
      ++r.sets;
      r.agree += static_cast<std::uint64_t>(agree);
      r.from_estimate += static_cast<std::uint64_t>(from_estimate);
      // One infinite difference makes the row's maximum infinite; strtod reads back the inf that
      // %a writes.
      r.largest_difference =
          std::max(r.largest_difference, std::strtod(difference.c_str(), nullptr));
    }
  }
  return rows;
}

}  // namespace uplim::coverage
