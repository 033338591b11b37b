/*
 * Plugs the large-mean tables into the table generator as a job of one unit per interval fraction.
 * Settings derived from the configuration are fixed at construction, and each unit turns them into
 * one row, by closed form or by simulation, returned as text. Once the units are done, assembly
 * parses those texts back, checks their order, and writes both tables and the error summary from
 * the same parsed rows. Units share no mutable state here, so only assembly depends on their
 * order.
 */
#include "largemean/largemean_job.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>

#include "largemean/large_mean_grid.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::tablegen {
namespace {

using largemean::RowResult;
using largemean::RowSettings;

// Two significant digits for the report texts: 0.01234 becomes "0.012". The longest such output of
// a double is far shorter than the 32-byte buffer.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g", v);
  return buf;
}

class LargeMeanJob final : public TableJob {
 public:
  explicit LargeMeanJob(const GenConfig& config) : settings_(largemean_settings(config)) {}

  std::string name() const override { return kLargeMeanJobName; }
  // Set (to "2", then higher) when a change alters what a unit computes, so
  // that finished units of an earlier version in a work folder are not
  // reused. None yet: the units are those of data/ymintable.txt and
  // data/y_vs_CLf.txt, whose manifest section carries this fingerprint.
  std::string version() const override { return ""; }
  std::vector<std::string> outputs() const override { return {"ymintable.txt", "y_vs_CLf.txt"}; }
  std::size_t unit_count() const override { return largemean::kRows; }

  // Units count from 0 and rows from 1, so units 0 to 48 are simulated and unit 49 (row 50, f =
  // 1/2) is the first exact one. Exact rows get a small nonzero cost.
  double unit_cost(std::size_t unit) const override {
    const int i = static_cast<int>(unit) + 1;
    if (i >= largemean::kFirstExactRow) return 1e-3;
    // Grid steps of all experiments of the row, in units of 10^9.
    const double steps = static_cast<double>(
        largemean::row_window_steps(i, settings_.steps_per_window) / i * largemean::kRows);
    // The window is i of the 100 parts of the interval, so M / i * 100 is the grid length of the
    // whole path. With M = 120 in row 10 that is 1200 steps; the integer division is exact because
    // M is a multiple of i.
    return steps * static_cast<double>(experiments()) * 1e-9;
  }

  std::uint64_t unit_experiments(std::size_t unit) const override {
    return static_cast<int>(unit) + 1 >= largemean::kFirstExactRow ? 0 : experiments();
  }

  std::string compute_unit(std::size_t unit, const Parallel& parallel) const override {
    const int i = static_cast<int>(unit) + 1;
    const RowResult r = i >= largemean::kFirstExactRow
                            ? largemean::exact_row(i)
                            : largemean::simulated_row(i, settings_, parallel);
    return r.serialise();
  }

  // Throws before either output file is opened if a row is absent, unparsable or out of place.
  void assemble(const std::vector<std::string>& unit_results, const std::filesystem::path& outdir,
                JobReport& report) const override {
    if (unit_results.size() != largemean::kRows)
      throw std::runtime_error("largemean: expected 100 rows, got " +
                               std::to_string(unit_results.size()));
    std::vector<RowResult> rows;
    rows.reserve(unit_results.size());
    for (std::size_t u = 0; u < unit_results.size(); ++u) {
      rows.push_back(RowResult::parse(unit_results[u]));
      // The tables are written in vector order, so a misplaced row would be stored under the wrong
      // f.
      if (rows.back().row != static_cast<int>(u) + 1)
        throw std::runtime_error("largemean: unit " + std::to_string(u) + " holds another row");
    }
    write_levels(rows, outdir / "ymintable.txt");
    write_deviations(rows, outdir / "y_vs_CLf.txt");
    fill_report(rows, report);
  }

 private:
  std::uint64_t experiments() const { return settings_.experiments_per_block * settings_.blocks; }

  // Header metadata (the readers ignore these fields): grid steps per window
  // and experiments per simulated row.
  std::int32_t header_experiments() const {
    // The header field I9 holds nine digits; capping at 999999999 keeps the count within it and
    // within int32.
    return static_cast<std::int32_t>(std::min<std::uint64_t>(experiments(), 999999999));
  }

  void write_levels(const std::vector<RowResult>& rows, const std::filesystem::path& file) const {
    static const records::Format header("(2F9.5,3I5,I9)");
    static const records::Format values("(10F9.6)");
    auto out = records::TextOutput::create(file.string());
    // The steps field is the configured target, while a simulated row uses the nearby multiple of
    // 4 i that row_window_steps picks.
    out.write(header, {largemean::kYLow, largemean::kYHigh,
                       std::int32_t{settings_.steps_per_window}, std::int32_t{largemean::kRows},
                       std::int32_t{largemean::kColumns}, header_experiments()});
    for (const auto& r : rows) {
      std::array<double, largemean::kColumns> v;
      // Clamp so that no rounding writes -0.000000 or a level above 1.
      for (int j = 0; j < largemean::kColumns; ++j) v[j] = std::clamp(r.levels[j], 0.0, 1.0);
      out.write(values, {std::span<const double>(v)});
    }
    out.close();
  }

  void write_deviations(const std::vector<RowResult>& rows,
                        const std::filesystem::path& file) const {
    static const records::Format header("(2F9.5,3I5,I9)");
    static const records::Format values("(10F9.5)");
    auto out = records::TextOutput::create(file.string());
    // The first two fields are the ends of the level grid, 0.8 and 0.9999. The integer order
    // differs from the other table's header: here the steps come last, after levels and rows.
    out.write(header, {largemean::level_grid(1), largemean::level_grid(largemean::kLevels),
                       std::int32_t{largemean::kLevels}, std::int32_t{largemean::kRows},
                       std::int32_t{settings_.steps_per_window}, header_experiments()});
    for (const auto& r : rows) out.write(values, {std::span<const double>(r.deviations)});
    out.close();
  }

  // Takes each maximum separately over the simulated rows, so the reported figures may come from
  // different rows. Exact rows are skipped, as they carry no sampling error.
  void fill_report(const std::vector<RowResult>& rows, JobReport& report) const {
    double level_sd = 0, tail_rel = 0, quantile_sd = 0, step = 0, residual = 0, residual_z = 0;
    int simulated = 0;
    for (const auto& r : rows) {
      if (r.exact) continue;
      ++simulated;
      level_sd = std::max(level_sd, r.level_sd_max);
      tail_rel = std::max(tail_rel, r.tail_rel_sd);
      quantile_sd = std::max(quantile_sd, r.quantile_sd_max);
      step = std::max(step, r.resolution_step_max);
      residual = std::max(residual, r.extrapolation_residual_max);
      residual_z = std::max(residual_z, r.extrapolation_residual_z);
    }
    report.experiments_per_point = experiments();
    report.statistical_error = "simulated rows f < 1/2 (1 sd): level max " + number(level_sd) +
                               ", 1 - C at C = 0.9999 relative max " + number(tail_rel) +
                               ", Y of y_vs_CLf max " + number(quantile_sd) +
                               "; rows f >= 1/2 exact (closed form)";
    report.notes["largemean.simulated_rows"] = std::to_string(simulated);
    report.notes["largemean.steps_per_window"] = std::to_string(settings_.steps_per_window);
    report.notes["largemean.blocks_per_row"] = std::to_string(settings_.blocks);
    report.notes["largemean.plain_share"] = number(settings_.plain_share);
    report.notes["largemean.resolution_step_max"] = number(step);
    report.notes["largemean.extrapolation_residual_max"] = number(residual);
    report.notes["largemean.extrapolation_residual_max_over_sd"] = number(residual_z);
  }

  RowSettings settings_;
};

}  // namespace

largemean::RowSettings largemean_settings(const GenConfig& config) {
  RowSettings s;
  s.seed = config.seed;
  const bool quick = config.profile == Profile::quick;
  s.steps_per_window = quick ? 32 : 128;
  s.blocks = quick ? 4 : 100;
  // Integer division drops any remainder, and at least one experiment per block is kept. A total
  // of 10^7 over 100 blocks gives 10^5 each; a total below the block count still runs one per
  // block, so experiments() can differ from the requested total.
  s.experiments_per_block =
      std::max<std::uint64_t>(1, experiments(config, 10000, 10000000) / s.blocks);
  return s;
}

std::unique_ptr<TableJob> make_largemean_job(const GenConfig& config) {
  return std::make_unique<LargeMeanJob>(config);
}

}  // namespace uplim::tablegen
