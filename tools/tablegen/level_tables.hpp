// The interval-level tables "CLtable.txt" and "CLtableNew.txt": for each grid
// mean mu and count m, the x at which C_m(x, mu) = P(X_m < x) reaches each
// tabulated level. m = 0 from the closed form, m >= 1 by simulation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config.hpp"
#include "job.hpp"
#include "random.hpp"

namespace uplim::tablegen {

/// Everything that distinguishes the two files.
struct LevelTableLayout {
  std::string job_name;   // "cltable"
  std::string file_name;  // "CLtable.txt"
  TableId table;
  int means;  // grid means e^(i * log_step), i = 0..means-1
  double log_step;
  int mmax;  // counts m = 0..mmax
  std::vector<double> levels;
  bool single_precision;  // the reader holds levels, means and x as float
};

const LevelTableLayout& cltable_layout();
const LevelTableLayout& cltable_new_layout();

/// Levels must stay this far below P(n > m) to be tabulated, so that the
/// quantile lies clearly below the atom of X_m at mu.
inline constexpr double kLevelMargin = 1e-3;

/// The grid mean as the reader holds it: e^(i * step) rounded to the five
/// printed decimals (and to single precision where the reader reads floats).
double level_grid_mean(const LevelTableLayout& layout, int i);
/// The level as the reader holds it.
double level_as_read(const LevelTableLayout& layout, std::size_t k);

struct LevelJobSize {
  std::uint64_t experiments = 0;  // per grid mean
  std::size_t bins = 4096;        // histogram bins on [0, mu) per m
};

/// The job's size for a configuration: 10^8 experiments per grid mean for
/// CLtableNew.txt and 3 * 10^7 for CLtable.txt in production, a few 10^4 in
/// the quick profile, times the scale.
LevelJobSize level_job_size(const LevelTableLayout& layout, const GenConfig& config);

class LevelTableJob final : public TableJob {
 public:
  LevelTableJob(const LevelTableLayout& layout, const GenConfig& config, LevelJobSize size);

  std::string name() const override { return layout_.job_name; }
  std::vector<std::string> outputs() const override { return {layout_.file_name}; }
  std::size_t unit_count() const override { return static_cast<std::size_t>(layout_.means); }
  double unit_cost(std::size_t unit) const override;
  std::uint64_t unit_experiments(std::size_t) const override { return size_.experiments; }
  std::string compute_unit(std::size_t unit, const Parallel& parallel) const override;
  void assemble(const std::vector<std::string>& unit_results, const std::filesystem::path& outdir,
                JobReport& report) const override;

  /// The entries of one grid mean as decoded from a unit result.
  struct Entry {
    int m = 0;
    std::size_t k = 0;    // level index (0-based)
    double x_sim = 0;     // simulated quantile
    double sd = 0;        // its estimated standard error
    double x_closed = 0;  // closed form (m = 0 only, else NaN)
  };
  struct UnitResult {
    double mu = 0;
    std::uint64_t experiments = 0;
    std::vector<Entry> entries;  // by m, then k
  };
  static UnitResult decode(const std::string& text);

 private:
  LevelTableLayout layout_;
  GenConfig config_;
  LevelJobSize size_;
};

/// Replaces the m = 0 entries of a unit result by the closed-form quantiles of
/// every level below the margin (keeping the simulated ones beside them).
void add_closed_form_entries(const LevelTableLayout& layout, LevelTableJob::UnitResult& r);

std::unique_ptr<TableJob> make_cltable_job(const GenConfig& config);
std::unique_ptr<TableJob> make_cltable_new_job(const GenConfig& config);

}  // namespace uplim::tablegen
