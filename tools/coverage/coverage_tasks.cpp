/*
 * Estimates coverage in three steps: cut the experiments into tasks, tally each task as text, and
 * add the texts up into rows. Each experiment's random stream is keyed by its own number, so its
 * draws do not depend on which task or thread handles it. What ties the steps together is
 * position: results[i] must belong to tasks[i], and the triples in a result follow cls, then ifs,
 * exactly as the rows do.
 */
#include "coverage_tasks.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace uplim::coverage {

std::vector<Task> plan_coverage(const CoverageOptions& options) {
  std::vector<Task> tasks;
  const double combos = static_cast<double>(options.cls.size() * options.ifs.size());
  for (std::size_t p = 0; p < options.means.size(); ++p) {
    // The total mean enters just the cost: at mu = 100 a full task with one (CL, If) costs 200 *
    // (20 + 100 + 20) = 28000.
    const double mu = options.means[p] + options.mub;
    const std::uint64_t n = options.experiments_at(options.means[p]);
    // 450 experiments give the ranges 0..200, 200..400 and 400..450, end exclusive.
    for (std::uint64_t begin = 0; begin < n; begin += kExperimentsPerTask) {
      Task t;
      t.point = p;
      t.begin = begin;
      t.end = std::min(n, begin + kExperimentsPerTask);
      // A limit costs a search over about mu intervals, plus the widths,
      // which grow as mu^2.
      t.cost = static_cast<double>(t.end - t.begin) * combos * (20 + mu + mu * mu / 500);
      tasks.push_back(t);
    }
  }
  return tasks;
}

std::string run_coverage_task(const TableSet& tables, const CoverageOptions& options,
                              const Task& task) {
  const double mu = options.means.at(task.point);
  std::vector<LimitTally> tallies(options.cls.size() * options.ifs.size());
  CoverageExperiment experiment;
  LimitWorkspace workspace;
  for (std::uint64_t j = task.begin; j < task.end; ++j) {
    tablegen::Stream stream(coverage_key(options, mu, j));
    // One draw serves each (CL, If), so the rows of one mean rest on the same events and are not
    // independent.
    experiment.draw(stream, mu, options);
    std::size_t c = 0;
    for (double cl : options.cls) {
      for (std::int64_t selector : options.ifs) {
        std::int64_t iflag = 0;
        const double limit = limit_of(tables, experiment, options, cl, selector, iflag, workspace);
        LimitTally& t = tallies[c++];
        if (limit >= mu) ++t.covered;
        if (search_failed(iflag)) ++t.search_failed;
        // A failed search still adds its limit here and may count as covered above.
        t.limit_sum += limit;
      }
    }
  }
  std::string line;
  char buffer[64];
  for (const LimitTally& t : tallies) {
    // %a carries the partial sum exactly.
    std::snprintf(buffer, sizeof buffer, "%llu %llu %a ",
                  static_cast<unsigned long long>(t.covered),
                  static_cast<unsigned long long>(t.search_failed), t.limit_sum);
    line += buffer;
  }
  return line;
}

std::vector<CoverageRow> merge_coverage(const CoverageOptions& options,
                                        const std::vector<Task>& tasks,
                                        const std::vector<std::string>& results) {
  if (results.size() != tasks.size()) throw std::logic_error("merge_coverage: result count");
  const std::size_t combos = options.cls.size() * options.ifs.size();
  std::vector<CoverageRow> rows(options.means.size() * combos);
  for (std::size_t p = 0; p < options.means.size(); ++p) {
    std::size_t c = 0;
    for (double cl : options.cls) {
      for (std::int64_t selector : options.ifs) {
        // With 2 CLs and 3 Ifs, counting from 0, mean 1, CL 1, If 2 is row 1 * 6 + 5 = 11.
        CoverageRow& r = rows[p * combos + c++];
        r.mu = options.means[p];
        r.cl = cl;
        r.selector = selector;
      }
    }
  }
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    std::istringstream in(results[i]);
    for (std::size_t c = 0; c < combos; ++c) {
      CoverageRow& r = rows[tasks[i].point * combos + c];
      unsigned long long covered = 0, failed = 0;
      // Read as a word because stream extraction does not reliably parse the hexadecimal form of
      // %a; strtod does.
      std::string sum;
      if (!(in >> covered >> failed >> sum)) {
        throw std::runtime_error("coverage task " + std::to_string(i) + ": malformed result '" +
                                 results[i] + "'");
      }
      r.tally.covered += covered;
      r.tally.search_failed += failed;
      r.tally.limit_sum += std::strtod(sum.c_str(), nullptr);
      r.experiments += tasks[i].end - tasks[i].begin;
    }
  }
  // The estimates wait until the tallies are complete, as they depend on the final counts.
  for (CoverageRow& r : rows) r.estimate = estimate_coverage(r.tally.covered, r.experiments, r.cl);
  return rows;
}

}  // namespace uplim::coverage
