// Writers of the three threshold files, in the layouts their reader expects.
// Thresholds arrive as grid step counts (value k / 100000, already rounded up)
// and are printed with five decimals, so the printed value is exactly k / 100000.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "large_mean_fit.hpp"
#include "threshold_quantile.hpp"

namespace uplim::tablegen::thresholds {

/// One tabulated mean: thresholds[column][level] in grid steps.
struct ThresholdBlock {
  double mean;
  std::vector<std::vector<std::int64_t>> thresholds;
};

/// "CMaxflowNew.txt": one read "(10F9.5)" of the 80 levels, then per row one
/// read "(10F9.5)" of the mean and its 80 thresholds (selector column 1).
void write_fine_table(const std::filesystem::path& file, const std::vector<Level>& levels,
                      const std::vector<ThresholdBlock>& rows);

/// "CMaxfLow.txt": per block a mean line "(F9.3)", then per selector one read
/// "(10F9.5)" of the thresholds at the 40 levels.
void write_low_table(const std::filesystem::path& file, const std::vector<ThresholdBlock>& blocks);

/// "CMaxf.txt": "(2I4)" level and selector counts; "(47F6.3)" the levels and
/// the width limits; the regular blocks as in the low table; then a mean line
/// of 0 and one read "(10F9.5)" of A(1,1), B(1,1), A(2,1), ..., B(ncl,nif).
/// forms[column][level].
void write_large_table(const std::filesystem::path& file, const std::vector<Level>& levels,
                       const std::vector<ThresholdBlock>& blocks,
                       const std::vector<std::vector<PrintedForm>>& forms);

}  // namespace uplim::tablegen::thresholds
