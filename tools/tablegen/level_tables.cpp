/*
 * Computes and writes the two interval-level tables. Each grid mean is one unit: compute_unit
 * simulates it and returns its quantiles as text, and assemble later decodes those texts, swaps in
 * the closed-form m = 0 values, rounds to printed units and writes the file. Text is the only link
 * between the two steps, so floating-point values cross it in hexadecimal. Levels are scanned in
 * ascending order and a scan stops at the first one out of reach, so the row of each m holds a
 * leading run of the level list.
 */
#include "level_tables.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include "interval_simulation.hpp"
#include "max_gap_closed_form.hpp"
#include "tablegen/version.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::tablegen {

namespace {

// Printed precision of the means and x values (F9.5): work in integer units
// of 1e-5 so that the written digits are exactly the ones checked.
constexpr double kPrintedUnit = 1e-5;

// Rounds to the nearest unit, halves away from zero: 1.105171 becomes 110517. Comparing these
// integers settles whether two values would print alike.
std::int64_t to_printed_units(double x) {
  return std::llround(x / kPrintedUnit);
}
// Divides by 1e5, which a double holds exactly, instead of multiplying by the inexact 1e-5. The
// rounded quotient is then the double nearest to the printed decimal.
double from_printed_units(std::int64_t q) {
  return static_cast<double>(q) / 1e5;
}

// %a writes the exact binary value, so strtod in decode gets the same double back.
std::string hex(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

}  // namespace

void add_closed_form_entries(const LevelTableLayout& layout, LevelTableJob::UnitResult& r) {
  // The m = 0 entries come from the closed form for every level below the
  // margin; the simulated m = 0 quantiles, where present, are kept beside
  // them as a check.
  std::vector<LevelTableJob::Entry> merged;
  // P(n > 0) is the level at x = mu. At mu = 1 it is 0.63212, so levels below 0.63112 pass: in the
  // cltable list 0.01 up to 0.6, eight entries. Stopping at the first failure needs ascending
  // levels, and the margin keeps p inside the range that max_gap_quantile requires.
  const double full = static_cast<double>(poisson_above(0, r.mu));
  for (std::size_t k = 0; k < layout.levels.size(); ++k) {
    const double p = level_as_read(layout, k);
    if (!(p < full - kLevelMargin)) break;
    LevelTableJob::Entry e;
    e.m = 0;
    e.k = k;
    // NaN with an sd of 0 marks a level that has no simulated value; assemble then leaves it out
    // of the comparison.
    e.x_sim = std::numeric_limits<double>::quiet_NaN();
    e.sd = 0;
    for (const auto& s : r.entries) {
      if (s.m == 0 && s.k == k) {
        e.x_sim = s.x_sim;
        e.sd = s.sd;
      }
    }
    e.x_closed = static_cast<double>(max_gap_quantile(p, r.mu));
    merged.push_back(e);
  }
  // The other entries keep their order, so k still ascends within each m, as the row building in
  // assemble needs.
  for (const auto& s : r.entries) {
    if (s.m != 0) merged.push_back(s);
  }
  r.entries = std::move(merged);
}

const LevelTableLayout& cltable_layout() {
  static const LevelTableLayout layout{
      "cltable",
      "CLtable.txt",
      kCLtable,
      41,
      0.1,
      50,
      {0.01, 0.05, 0.1,  0.2,  0.3,  0.4,  0.5,   0.6,   0.7,   0.8,   0.85,
       0.9,  0.93, 0.95, 0.97, 0.98, 0.99, 0.993, 0.995, 0.997, 0.998, 0.999},
      false};
  return layout;
}

const LevelTableLayout& cltable_new_layout() {
  // Dense toward 1, where limits are decided; enough low levels that the
  // parabolas between nodes stay close to the true curve.
  static const LevelTableLayout layout{
      "cltablenew",
      "CLtableNew.txt",
      kCLtableNew,
      51,
      0.05,
      5,
      {0.01,  0.02, 0.05,  0.1,   0.15,  0.2,   0.25,  0.3,   0.35,  0.4,    0.45,
       0.5,   0.55, 0.6,   0.65,  0.7,   0.75,  0.8,   0.82,  0.84,  0.86,   0.88,
       0.9,   0.91, 0.92,  0.93,  0.94,  0.95,  0.96,  0.965, 0.97,  0.975,  0.98,
       0.985, 0.99, 0.992, 0.994, 0.995, 0.996, 0.997, 0.998, 0.999, 0.9993, 0.9995},
      true};
  return layout;
}

// Rounding comes before the simulation, so the quantiles belong to the mean that is printed and
// not to the exact power. For i = 1 and a step of 0.1, e^0.1 = 1.1051709 becomes 1.10517.
double level_grid_mean(const LevelTableLayout& layout, int i) {
  const double printed = from_printed_units(to_printed_units(std::exp(i * layout.log_step)));
  return layout.single_precision ? static_cast<double>(static_cast<float>(printed)) : printed;
}

// Narrowing to float moves a level slightly, 0.1 to about 0.1000000015, and the quantile is then
// found for the moved value.
double level_as_read(const LevelTableLayout& layout, std::size_t k) {
  const double level = layout.levels[k];
  return layout.single_precision ? static_cast<double>(static_cast<float>(level)) : level;
}

LevelJobSize level_job_size(const LevelTableLayout& layout, const GenConfig& config) {
  LevelJobSize size;
  const bool fine = layout.table == kCLtableNew;
  size.experiments = experiments(config, 20000, fine ? 100000000 : 30000000);
  // 2^16 bins on [0, mu): with linear interpolation inside a bin the error of
  // a quantile is of order h^2 f'/f, below 1e-6 even at mu = 54.6 (h = 8e-4).
  size.bins = config.profile == Profile::quick ? 4096 : 65536;
  return size;
}

LevelTableJob::LevelTableJob(const LevelTableLayout& layout, const GenConfig& config,
                             LevelJobSize size)
    : layout_(layout), config_(config), size_(size) {}

double LevelTableJob::unit_cost(std::size_t unit) const {
  // One experiment: about mu exponentials and mu * min(mu, mmax + 1) window
  // differences, plus a fixed part (stream set-up, histogram).
  const double mu = level_grid_mean(layout_, static_cast<int>(unit));
  // With mmax = 50 a mean of 1 costs 10 + 2 + 1 = 13, and a mean of 54.59815 about 10 + 109 + 2785
  // = 2904, the window factor being capped at 51.
  return 10.0 + 2.0 * mu + mu * std::min(mu, layout_.mmax + 1.0);
}

// One simulation serves every m and level of this mean. The result is a head line and then one x
// line per reachable pair of m and k. decode reads exactly this layout, so the two must change
// together.
std::string LevelTableJob::compute_unit(std::size_t unit, const Parallel& parallel) const {
  const double mu = level_grid_mean(layout_, static_cast<int>(unit));
  SimulationPlan plan;
  plan.mu = mu;
  plan.mmax = layout_.mmax;
  plan.experiments = size_.experiments;
  plan.bins = size_.bins;
  plan.seed = config_.seed;
  plan.table = layout_.table;
  const IntervalHistogram hist = simulate_intervals(plan, parallel);
  const double n = static_cast<double>(hist.experiments());

  std::ostringstream out;
  out << "unit " << unit << " mu " << hex(mu) << " experiments " << hist.experiments() << '\n';
  for (int m = 0; m <= layout_.mmax; ++m) {
    // The tail shrinks as m grows: at mu = 1, P(n > 5) is about 0.0006, less than the margin, so m
    // = 5 yields no line at all.
    const double full = static_cast<double>(poisson_above(m, mu));
    for (std::size_t k = 0; k < layout_.levels.size(); ++k) {
      const double p = level_as_read(layout_, k);
      // Only levels clearly below the atom at mu have a quantile below mu,
      // and the sample must reach the level too.
      if (!(p < full - kLevelMargin) || !(p * n < static_cast<double>(hist.below_mu(m)))) break;
      const double x = hist.quantile(m, p);
      // The error of a quantile is the binomial error of its level divided by the density there.
      // For p = 0.9 and n = 3e7 the numerator is about 5.5e-5. A zero density gives infinity
      // instead of a division by zero.
      const double f = hist.density_at_level(m, p);
      const double sd =
          f > 0 ? std::sqrt(p * (1 - p) / n) / f : std::numeric_limits<double>::infinity();
      out << "x " << m << ' ' << k << ' ' << hex(x) << ' ' << hex(sd) << '\n';
    }
  }
  return out.str();
}

// Throws on a wrong tag or a missing field. A text with only the head line is valid and gives no
// entries.
LevelTableJob::UnitResult LevelTableJob::decode(const std::string& text) {
  UnitResult r;
  std::istringstream in(text);
  std::string tag;
  std::size_t unit = 0;
  std::string mu_hex;
  std::string word;
  if (!(in >> tag >> unit >> word >> mu_hex >> word >> r.experiments) || tag != "unit") {
    throw std::runtime_error("level unit result: bad head line");
  }
  // The number was read as a word because strtod accepts the hexadecimal form, which stream
  // extraction into a double does not reliably do.
  r.mu = std::strtod(mu_hex.c_str(), nullptr);
  while (in >> tag) {
    if (tag != "x") throw std::runtime_error("level unit result: unexpected '" + tag + "'");
    Entry e;
    std::string xs, sds;
    if (!(in >> e.m >> e.k >> xs >> sds))
      throw std::runtime_error("level unit result: short entry");
    e.x_sim = std::strtod(xs.c_str(), nullptr);
    e.sd = std::strtod(sds.c_str(), nullptr);
    e.x_closed = std::numeric_limits<double>::quiet_NaN();
    r.entries.push_back(e);
  }
  return r;
}

// The file follows the order of unit_results, which must therefore be the order of the grid means.
void LevelTableJob::assemble(const std::vector<std::string>& unit_results,
                             const std::filesystem::path& outdir, JobReport& report) const {
  const int mcount = layout_.mmax + 1;
  const std::size_t nlevels = layout_.levels.size();
  auto out = records::TextOutput::create((outdir / layout_.file_name).string());

  double max_sd = 0, max_sd_mu = 0;
  int max_sd_m = 0;
  std::vector<double> sds;
  double worst_m0 = 0;  // largest |simulated - closed| / sd among m = 0 entries
  int m0_beyond_4sd = 0;
  int steps_enforced = 0, dropped_at_mu = 0;
  std::uint64_t experiments = 0;

  if (layout_.single_precision) {
    static const records::Format levels_format("(10F9.5)");
    out.write(levels_format, {std::span<const double>(layout_.levels)});
  } else {
    // Two metadata lines, read as numbers by the loader and otherwise ignored:
    // generator version, table id, profile, experiments per mean as mantissa
    // and decimal exponent, histogram bins, levels, largest m, grid means;
    // then the number of groups and the seed in groups of two decimal digits, most significant
    // first.
    static const records::Format meta_format("(70F8.4)");
    const double exps = static_cast<double>(size_.experiments);
    // 30000000 experiments become mantissa 3 and exponent 7. The mantissa is rounded to the four
    // decimals that F8.4 prints. The bins are divided by 1000 to fit the same field: 65536 is
    // written as 65.536.
    const double exponent = std::floor(std::log10(exps));
    const double mantissa = std::round(exps / std::pow(10.0, exponent) * 1e4) / 1e4;
    const std::vector<double> head1 = {kGeneratorVersionNumber,
                                       static_cast<double>(layout_.table),
                                       config_.profile == Profile::production ? 1.0 : 0.0,
                                       mantissa,
                                       exponent,
                                       static_cast<double>(size_.bins) / 1000.0,
                                       static_cast<double>(nlevels),
                                       static_cast<double>(layout_.mmax),
                                       static_cast<double>(layout_.means)};
    std::vector<double> groups;
    // Each pass takes two digits and puts them in front: seed 12345 gives 1, 23, 45, and with the
    // count 3, 1, 23, 45. Testing after the insertion gives a seed of 0 one group.
    for (std::uint64_t s = config_.seed;; s /= 100) {
      groups.insert(groups.begin(), static_cast<double>(s % 100));
      if (s < 100) break;
    }
    groups.insert(groups.begin(), static_cast<double>(groups.size()));
    out.write(meta_format, {std::span<const double>(head1)});
    out.write(meta_format, {std::span<const double>(groups)});
    static const records::Format levels_format("(22F8.5)");
    out.write(levels_format, {std::span<const double>(layout_.levels)});
  }

  // The repeat counts are tied to the layouts: 6 and 51 are mmax + 1, and 22 is the length of the
  // cltable level list. A change of mmax or levels has to be carried over here.
  const records::Format head_format(layout_.single_precision ? "(F9.5,6I4)" : "(F9.5,51I3)");
  const records::Format x_format(layout_.single_precision ? "(10F9.5)" : "(22F9.5)");

  for (std::size_t i = 0; i < unit_results.size(); ++i) {
    UnitResult r = decode(unit_results[i]);
    add_closed_form_entries(layout_, r);
    experiments = r.experiments;
    const std::int64_t mu_units = to_printed_units(r.mu);
    // x values per m in printed units, strictly increasing and below mu.
    std::vector<std::vector<std::int64_t>> xs(static_cast<std::size_t>(mcount));
    for (const Entry& e : r.entries) {
      auto& row = xs[static_cast<std::size_t>(e.m)];
      if (row.size() != e.k) continue;  // a level after a dropped one
      const double x = e.m == 0 ? e.x_closed : e.x_sim;
      std::int64_t q = to_printed_units(x);
      // Two quantiles can round to the same unit; the later one is raised, so 250, 250 becomes
      // 250, 251. This precedes the test against mu because the raised value may itself reach mu.
      if (!row.empty() && q <= row.back()) {
        q = row.back() + 1;
        ++steps_enforced;
      }
      // A dropped level leaves row.size() behind k, so each higher level of this m is skipped
      // above and the counter rises at most once per row.
      if (q >= mu_units) {
        ++dropped_at_mu;
        continue;
      }
      row.push_back(q);
      if (e.m >= 1) {
        sds.push_back(e.sd);
        if (e.sd > max_sd) {
          max_sd = e.sd;
          max_sd_mu = r.mu;
          max_sd_m = e.m;
        }
      } else if (e.sd > 0 && std::isfinite(e.x_sim)) {
        // The distance is taken between unrounded values. An infinite sd gives 0 and cannot raise
        // the worst case.
        const double z = std::fabs(e.x_sim - e.x_closed) / e.sd;
        worst_m0 = std::max(worst_m0, z);
        if (z > 4) ++m0_beyond_4sd;
      }
    }
    // These counts say how many values follow for each m. An m without values has a 0 here and no
    // line below.
    std::vector<std::int64_t> nlev(static_cast<std::size_t>(mcount));
    for (int m = 0; m < mcount; ++m)
      nlev[static_cast<std::size_t>(m)] =
          static_cast<std::int64_t>(xs[static_cast<std::size_t>(m)].size());
    out.write(head_format, {from_printed_units(mu_units), std::span<const std::int64_t>(nlev)});
    for (int m = 0; m < mcount; ++m) {
      const auto& row = xs[static_cast<std::size_t>(m)];
      if (row.empty()) continue;
      std::vector<double> values;
      values.reserve(row.size());
      for (std::int64_t q : row) values.push_back(from_printed_units(q));
      out.write(x_format, {std::span<const double>(values)});
    }
  }
  out.close();

  // Sorting serves the median, taken as the element at size / 2, the upper of the two middle ones
  // for an even count.
  std::sort(sds.begin(), sds.end());
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "x values for m >= 1: max %.2e (m = %d, mu = %.5f), median %.2e (1 sd)", max_sd,
                max_sd_m, max_sd_mu, sds.empty() ? 0.0 : sds[sds.size() / 2]);
  report.experiments_per_point = experiments;
  report.statistical_error = buf;
  std::snprintf(buf, sizeof buf,
                "largest |simulated - closed form| = %.2f sd; %d of the entries beyond 4 sd",
                worst_m0, m0_beyond_4sd);
  report.notes["m = 0 entries"] = "closed form; " + std::string(buf);
  report.notes["histogram bins per m"] = std::to_string(size_.bins);
  report.notes["random streams"] = "experiment j at every mean: {seed, table " +
                                   std::to_string(static_cast<unsigned>(layout_.table)) +
                                   ", point 0, block j} (common random numbers)";
  report.notes["minimal steps enforced"] = std::to_string(steps_enforced);
  report.notes["levels dropped at x >= mu"] = std::to_string(dropped_at_mu);
}

std::unique_ptr<TableJob> make_cltable_job(const GenConfig& config) {
  return std::make_unique<LevelTableJob>(cltable_layout(), config,
                                         level_job_size(cltable_layout(), config));
}

std::unique_ptr<TableJob> make_cltable_new_job(const GenConfig& config) {
  return std::make_unique<LevelTableJob>(cltable_new_layout(), config,
                                         level_job_size(cltable_new_layout(), config));
}

}  // namespace uplim::tablegen
