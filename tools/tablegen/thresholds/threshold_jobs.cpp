#include "threshold_jobs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

#include "threshold_envelope.hpp"
#include "threshold_files.hpp"
#include "threshold_grid.hpp"
#include "threshold_simulation.hpp"

namespace uplim::tablegen {
namespace {

using namespace thresholds;

// Names of the jobs whose files the level routines load.
const std::string kLargeMeanJob = "largemean";
// The level routines are loaded together, Cinf's table included, before the
// worker threads start; the means above 54.5 of CMaxfLow.txt use Cinf too.
const std::vector<std::string> kAllLevelJobs = {"cltable", "cltablenew", kLargeMeanJob};

// Time of one experiment at mean mu in microseconds, as measured on one core:
// about mu level evaluations, and widths whose kernel skips most start
// positions (0.7 ms at 3000, 3.4 ms at 10000, 62 ms at 200000).
double experiment_cost(double mu) {
  return 0.2 + 0.1 * mu + (mu > kLevelMeanCut ? 0.2 * mu : 0.0);
}

// The format must consume exactly one double; text beyond 63 characters would be cut off.
std::string format_double(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// Largest and median statistical error over every tabulated threshold.
std::string error_summary(const std::vector<MeanResult>& results) {
  std::vector<double> all;
  for (const auto& r : results) {
    for (const auto& column : r.errors) all.insert(all.end(), column.begin(), column.end());
  }
  // back() and the middle element below need at least one entry.
  if (all.empty()) return "none";
  std::sort(all.begin(), all.end());
  const double scale = 1.0 / static_cast<double>(kGridPerUnit);
  // The errors are in grid steps until scaled here. For an even count the median is the upper of
  // the two middle values.
  return "thresholds: max " + format_double("%.2g", all.back() * scale) + ", median " +
         format_double("%.2g", all[all.size() / 2] * scale) +
         " (1 sd, from the binomial band of each quantile); all values rounded up to 1e-5";
}

// Keeps the order of the texts, so index i is still unit i; the large-mean job finds its blocks
// and its check by position.
std::vector<MeanResult> parse_all(const std::vector<std::string>& unit_results) {
  std::vector<MeanResult> results;
  results.reserve(unit_results.size());
  for (const auto& text : unit_results) results.push_back(MeanResult::parse(text));
  return results;
}

// Takes the first count results, which lets the large-mean job leave its trailing check out. The
// count must not exceed the number of results, as the indexing is unchecked.
std::vector<ThresholdBlock> blocks_of(const std::vector<MeanResult>& results, std::size_t count) {
  std::vector<ThresholdBlock> blocks;
  for (std::size_t i = 0; i < count; ++i)
    blocks.push_back({results[i].mean, results[i].thresholds});
  return blocks;
}

// A job whose units are the means of a grid, each simulated on its own.
class MeanGridJob : public TableJob {
 public:
  // Raise when a change alters what a unit computes, so that finished units
  // of an earlier version in a work folder are not reused.
  std::string version() const override { return "1"; }
  MeanGridJob(const GenConfig& config, TableId table, std::vector<double> means,
              std::vector<Level> levels, int columns, LevelRoutine routine,
              std::uint64_t experiments)
      : config_(config),
        table_(table),
        means_(std::move(means)),
        levels_(std::move(levels)),
        columns_(columns),
        routine_(routine),
        experiments_(experiments) {}

  std::size_t unit_count() const override { return means_.size(); }
  // Experiments times microseconds for one of them, so the estimate for a unit is in microseconds
  // too.
  double unit_cost(std::size_t unit) const override {
    return static_cast<double>(experiments_) * experiment_cost(means_.at(unit));
  }
  std::uint64_t unit_experiments(std::size_t) const override { return experiments_; }

  // The unit index selects only the mean; everything else in the setup is the same for the whole
  // job. The returned text has to stay readable by MeanResult::parse, through which assemble gets
  // it back.
  std::string compute_unit(std::size_t unit, const Parallel& parallel) const override {
    MeanSetup setup;
    setup.seed = config_.seed;
    setup.table = table_;
    setup.mean = means_.at(unit);
    setup.routine = routine_;
    setup.experiments = experiments_;
    setup.columns = columns_;
    setup.levels = levels_;
    return simulate_mean(setup, parallel).serialize();
  }

 protected:
  // Describes the tabulated means only, so a caller passes results without any extra check unit.
  // The mean grid must not be empty, since its first and last entries are printed.
  void fill_common_report(const std::vector<MeanResult>& results, JobReport& report) const {
    report.experiments_per_point = experiments_;
    report.statistical_error = error_summary(results);
    report.notes["mean grid"] = std::to_string(means_.size()) + " means from " +
                                format_double("%g", means_.front()) + " to " +
                                format_double("%g", means_.back());
    report.notes["random streams"] =
        "experiment j is the same Exp(1) stream at every mean (common random numbers)";
    std::int64_t most = 0;
    for (const auto& r : results) most = std::max(most, r.max_events);
    report.notes["largest event count"] = std::to_string(most);
  }

  // Held by value, so the job does not depend on the lifetime of the configuration it was built
  // from.
  GenConfig config_;
  TableId table_;
  std::vector<double> means_;
  std::vector<Level> levels_;
  int columns_;
  LevelRoutine routine_;
  std::uint64_t experiments_;
};

// A grid job whose node values keep the reader's interpolation at or above
// the quantile between the nodes (threshold_envelope.hpp): a unit is a node
// and the sub-means of the interval above it, simulated with the same
// experiments, and the assembly raises the nodes where the quantile between
// them needs it. Only the first `intervals` intervals are read by the
// reader; the nodes above them are written as simulated.
class EnvelopedGridJob : public MeanGridJob {
 public:
  // 2: the sub-means of each interval and the envelope over them.
  std::string version() const override { return "2"; }
  EnvelopedGridJob(const GenConfig& config, TableId table, std::vector<double> means,
                   std::vector<Level> levels, int columns, std::uint64_t experiments,
                   int subdivisions, std::size_t intervals)
      : MeanGridJob(config, table, std::move(means), std::move(levels), columns,
                    LevelRoutine::as_objective, experiments),
        subdivisions_(subdivisions),
        intervals_(intervals) {}

  double unit_cost(std::size_t unit) const override {
    double cost = 0;
    for (double mu : sample_means(unit)) cost += experiment_cost(mu);
    return static_cast<double>(experiments_) * cost;
  }
  std::uint64_t unit_experiments(std::size_t unit) const override {
    return experiments_ * sample_means(unit).size();
  }

  std::string compute_unit(std::size_t unit, const Parallel& parallel) const override {
    std::string payload;
    const std::vector<double> means = sample_means(unit);
    payload += "samples " + std::to_string(means.size()) + "\n";
    for (double mu : means) {
      check_atoms(mu);
      MeanSetup setup;
      setup.seed = config_.seed;
      setup.table = table_;
      setup.mean = mu;
      setup.routine = routine_;
      setup.experiments = experiments_;
      setup.columns = columns_;
      setup.levels = levels_;
      payload += simulate_mean(setup, parallel).serialize();
    }
    return payload;
  }

 protected:
  // The nodes' results with their thresholds raised by the envelope (and
  // made nondecreasing in the level), and the envelope's notes.
  std::vector<MeanResult> enveloped_nodes(const std::vector<std::string>& unit_results,
                                          JobReport& report) const {
    std::vector<std::vector<MeanResult>> units;
    for (const auto& text : unit_results) units.push_back(threshold_unit_samples(text));
    QuantilePath path;
    for (std::size_t u = 0; u < units.size(); ++u) {
      path.nodes.push_back(path.means.size());
      for (const auto& sample : units[u]) path.means.push_back(sample.mean);
    }
    std::vector<MeanResult> nodes;
    for (const auto& samples : units) nodes.push_back(samples.front());
    EnvelopeStats stats;
    std::int64_t values = 0;
    for (int c = 0; c < columns_; ++c) {
      for (std::size_t k = 0; k < levels_.size(); ++k) {
        path.steps.clear();
        for (const auto& samples : units) {
          for (const auto& sample : samples) path.steps.push_back(sample.thresholds[c][k]);
        }
        const std::vector<std::int64_t> v = envelope_nodes(path, intervals_, &stats);
        for (std::size_t b = 0; b < nodes.size(); ++b) nodes[b].thresholds[c][k] = v[b];
        values += static_cast<std::int64_t>(nodes.size());
      }
    }
    std::int64_t monotone = 0;  // raised to the value of the level below
    for (auto& node : nodes) {
      for (auto& column : node.thresholds) {
        for (std::size_t k = 1; k < column.size(); ++k) {
          if (column[k] < column[k - 1]) {
            column[k] = column[k - 1];
            ++monotone;
          }
        }
      }
    }
    report.notes["envelope"] =
        std::to_string(subdivisions_ - 1) + " sub-means per interval of the " +
        std::to_string(intervals_) + " the reader uses (the same experiments); " +
        std::to_string(stats.raised_nodes) + " of " + std::to_string(values) +
        " node values raised so that the interpolation stays at or above the quantile between "
        "the nodes, by " +
        format_double("%.2g",
                      static_cast<double>(stats.total_raise) /
                          static_cast<double>(std::max<std::int64_t>(1, stats.raised_nodes)) /
                          static_cast<double>(kGridPerUnit)) +
        " on average and at most " +
        format_double(
            "%.5f", static_cast<double>(stats.largest_raise) / static_cast<double>(kGridPerUnit)) +
        "; " + std::to_string(stats.falling_meetings) +
        " stretches with an atom falling through the quantile; " + std::to_string(monotone) +
        " values raised to the level below";
    return nodes;
  }

 private:
  // Node `unit` and, below the last interval the reader uses, the sub-means
  // of the interval above it.
  std::vector<double> sample_means(std::size_t unit) const {
    std::vector<double> means = {means_.at(unit)};
    if (unit < intervals_) {
      const double lo = means_.at(unit), hi = means_.at(unit + 1);
      for (int j = 1; j < subdivisions_; ++j) {
        means.push_back(lo + (hi - lo) * static_cast<double>(j) / subdivisions_);
      }
    }
    return means;
  }

  // The envelope takes the atoms' levels from GAMDIS; make sure that they are
  // the levels the objective gives the whole range at this mean.
  static void check_atoms(double mu) {
    const uplim::TableSet tables = level_tables();
    for (std::int64_t n = 0; atom_level(n, mu) >= 0.5; ++n) {
      const double level = tables.conf_lev_new(n, mu, mu).value;
      if (level != atom_level(n, mu)) {
        throw std::runtime_error("the level of the whole range with " + std::to_string(n) +
                                 " events at mu = " + format_double("%.17g", mu) + " is " +
                                 format_double("%.17g", level) + ", not GAMDIS " +
                                 format_double("%.17g", atom_level(n, mu)));
      }
    }
  }

  int subdivisions_;
  std::size_t intervals_;
};

// Sub-means per interval: 0.02 apart above 12 in CMaxfLow.txt, 0.00625 in
// CMaxflowNew.txt; docs/validation.md shows that the scan between them finds
// no shortfall.
constexpr int kLowSubdivisions = 5;
constexpr int kFineSubdivisions = 2;

class FineTableJob final : public EnvelopedGridJob {
 public:
  explicit FineTableJob(const GenConfig& c)
      : EnvelopedGridJob(c, kCMaxflowNew, fine_table_means(), fine_levels(), 1,
                         experiments(c, 400, 2'000'000), kFineSubdivisions, kFineRowsRead - 1) {}
  std::string name() const override { return "cmaxflownew"; }
  std::vector<std::string> outputs() const override { return {"CMaxflowNew.txt"}; }
  std::vector<std::string> depends_on() const override { return kAllLevelJobs; }

  void assemble(const std::vector<std::string>& unit_results, const std::filesystem::path& outdir,
                JobReport& report) const override {
    const auto results = enveloped_nodes(unit_results, report);
    write_fine_table(outdir / "CMaxflowNew.txt", levels_, blocks_of(results, results.size()));
    fill_common_report(results, report);
    report.notes["selector"] = "If = 1 (fmin 0)";
  }
};

class LowTableJob final : public EnvelopedGridJob {
 public:
  explicit LowTableJob(const GenConfig& c)
      : EnvelopedGridJob(c, kCMaxfLow, low_table_means(), coarse_levels(), kColumns,
                         experiments(c, 200, 1'000'000), kLowSubdivisions, kLowBlocksRead - 1) {}
  std::string name() const override { return "cmaxflow"; }
  std::vector<std::string> outputs() const override { return {"CMaxfLow.txt"}; }
  std::vector<std::string> depends_on() const override { return kAllLevelJobs; }

  void assemble(const std::vector<std::string>& unit_results, const std::filesystem::path& outdir,
                JobReport& report) const override {
    const auto results = enveloped_nodes(unit_results, report);
    write_low_table(outdir / "CMaxfLow.txt", blocks_of(results, results.size()));
    fill_common_report(results, report);
  }
};

// Regular blocks from 54.5 upward, then one more unit: the independent check
// of the large-mean form at a mean above the last block.
class LargeTableJob final : public MeanGridJob {
 public:
  explicit LargeTableJob(const GenConfig& c) : LargeTableJob(c, large_mean_grid(c)) {}
  std::string name() const override { return "cmaxf"; }
  // 2: four blocks above 3000 up to 10000, the check at 20000. 3: blocks up
  // to 200000 (every second one between 531 and 3000), the form fitted to the
  // last 6, the check at 400000.
  std::string version() const override { return "3"; }
  std::vector<std::string> outputs() const override { return {"CMaxf.txt"}; }
  std::vector<std::string> depends_on() const override { return {kLargeMeanJob}; }

  void assemble(const std::vector<std::string>& unit_results, const std::filesystem::path& outdir,
                JobReport& report) const override {
    const auto results = parse_all(unit_results);
    const std::size_t nblocks = grid_.means.size();
    // The last result is taken as the check and those before it as blocks, so a wrong count would
    // shift these roles.
    if (results.size() != nblocks + 1) throw std::runtime_error("cmaxf: wrong unit count");
    const MeanResult& check = results.back();
    // With 49 blocks and 12 of them fitted, the fit starts at index 37.
    const std::size_t first_fit = nblocks - grid_.fit_blocks;

    std::vector<std::vector<PrintedForm>> forms(kColumns);
    // Starting from zero, both lowest values stay 0 in the report if the form is nowhere below the
    // simulation.
    double worst_low = 0, worst_low_sd = 0, largest_abs = 0;
    for (int c = 0; c < kColumns; ++c) {
      for (std::size_t k = 0; k < levels_.size(); ++k) {
        std::vector<double> mus, values;
        double fit_error = 0;  // typical error of a fitted point, in grid steps
        for (std::size_t b = first_fit; b < nblocks; ++b) {
          mus.push_back(results[b].mean);
          values.push_back(grid_value(results[b].thresholds[c][k]));
          // Adds up to the plain average of the points' errors, not to the smaller error of their
          // mean.
          fit_error += results[b].errors[c][k] / static_cast<double>(grid_.fit_blocks);
        }
        // Rounded before the comparison, so the check tests the coefficients that go into the
        // file.
        const PrintedForm form = round_up(fit_large_mean_form(mus, values));
        forms[c].push_back(form);
        // Printed form against the direct simulation at the check mean.
        const double simulated = grid_value(check.thresholds[c][k]);
        // The check's own error and that of the fitted points it is compared with.
        const double sd_steps = std::hypot(check.errors[c][k], fit_error);
        // The floor of half a grid step, 5e-6, keeps the division below defined when both error
        // estimates are 0. Errors of 3 and 4 steps combine to 5 steps, or 5e-5.
        const double sd = std::max(sd_steps, 0.5) / static_cast<double>(kGridPerUnit);
        const double diff = form.at(check.mean) - simulated;
        largest_abs = std::max(largest_abs, std::fabs(diff));
        // Ranks by shortfall relative to its error, not by size: -2e-5 with an sd of 1e-5 outranks
        // -3e-5 with an sd of 3e-5.
        if (diff / sd < worst_low_sd) {
          worst_low_sd = diff / sd;
          worst_low = diff;
        }
      }
    }
    write_large_table(outdir / "CMaxf.txt", levels_, blocks_of(results, nblocks), forms);

    // Drops the check so that its error and its larger event count do not enter the summary of the
    // table.
    fill_common_report(std::vector<MeanResult>(results.begin(), results.end() - 1), report);
    report.notes["large-mean form"] =
        "A + B/sqrt(mu) fitted by least squares to the " + std::to_string(grid_.fit_blocks) +
        " largest means (" + format_double("%g", results[first_fit].mean) + " to " +
        format_double("%g", results[nblocks - 1].mean) + "), A and B rounded up to 1e-5";
    report.notes["large-mean check"] =
        "direct simulation at mu = " + format_double("%g", check.mean) + " with " +
        std::to_string(check.experiments) +
        " experiments (not in the fit): largest |form - simulated| = " +
        format_double("%.5f", largest_abs) +
        "; lowest (form - simulated) = " + format_double("%.5f", worst_low) + " = " +
        format_double("%.2f", worst_low_sd) + " sd";
    report.notes["block at 54.5"] = "computed with Cinf, as the objective does above 54.5";
  }

  // One more than the blocks: with 49 blocks, units 0 to 48 are tabulated and unit 49 is the
  // check. The overrides below must agree on this numbering.
  std::size_t unit_count() const override { return grid_.means.size() + 1; }
  // The inherited version looks the mean up in means_, which has no entry for the check and would
  // throw there.
  double unit_cost(std::size_t unit) const override {
    return static_cast<double>(unit_experiments(unit)) * experiment_cost(mean_of(unit));
  }
  std::uint64_t unit_experiments(std::size_t unit) const override {
    return unit < grid_.means.size() ? experiments_ : check_experiments_;
  }
  // Same setup as the inherited method, except that the mean and the experiment count come from
  // the functions that know the check unit.
  std::string compute_unit(std::size_t unit, const Parallel& parallel) const override {
    MeanSetup setup;
    setup.seed = config_.seed;
    setup.table = table_;
    setup.mean = mean_of(unit);
    setup.routine = LevelRoutine::large_mean;
    setup.experiments = unit_experiments(unit);
    setup.columns = kColumns;
    setup.levels = levels_;
    return simulate_mean(setup, parallel).serialize();
  }

 private:
  LargeTableJob(const GenConfig& c, LargeMeanGrid grid)
      : MeanGridJob(c, kCMaxf, grid.means, coarse_levels(), kColumns, LevelRoutine::large_mean,
                    experiments(c, 100, 100'000)),
        grid_(std::move(grid)),
        check_experiments_(experiments(c, 100, 20'000)) {}

  double mean_of(std::size_t unit) const {
    return unit < grid_.means.size() ? grid_.means.at(unit) : grid_.check_mean;
  }

  LargeMeanGrid grid_;
  std::uint64_t check_experiments_;
};

}  // namespace

std::vector<thresholds::MeanResult> threshold_unit_samples(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  std::size_t count = 0;
  if (!(in >> word >> count) || word != "samples" || count == 0) {
    throw std::runtime_error("threshold unit result: expected 'samples N'");
  }
  std::vector<thresholds::MeanResult> samples;
  for (std::size_t i = 0; i < count; ++i) samples.push_back(thresholds::MeanResult::parse(in));
  return samples;
}

// Building the jobs computes their mean grids but simulates nothing; an invalid large-mean grid
// throws here.
std::vector<std::unique_ptr<TableJob>> make_threshold_jobs(const GenConfig& config) {
  std::vector<std::unique_ptr<TableJob>> jobs;
  jobs.push_back(std::make_unique<FineTableJob>(config));
  jobs.push_back(std::make_unique<LowTableJob>(config));
  jobs.push_back(std::make_unique<LargeTableJob>(config));
  return jobs;
}

}  // namespace uplim::tablegen
