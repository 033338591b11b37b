// Grids of the three threshold tables: their confidence levels and means.
//
// The readers compute the table cell from fixed formulas, so the simulated
// means are computed from the same formulas, and every mean is the double
// that the file's printed value reads back as.
#pragma once

#include <cstdint>
#include <vector>

#include "config.hpp"
#include "threshold_quantile.hpp"

namespace uplim::tablegen::thresholds {

/// The 80 levels of "CMaxflowNew.txt": 0.8000, 0.8025, ..., 0.9975.
std::vector<Level> fine_levels();
/// The 40 levels of "CMaxfLow.txt" and "CMaxf.txt": 0.800, 0.805, ..., 0.995.
std::vector<Level> coarse_levels();

/// The rows of "CMaxflowNew.txt" that the reader interpolates (means 1.6 to
/// 12.0) and the blocks of "CMaxfLow.txt" (1.6 to 54.5); the others only
/// fill the layout.
inline constexpr std::size_t kFineRowsRead = 833;
inline constexpr std::size_t kLowBlocksRead = 722;

/// Row means of "CMaxflowNew.txt": (n + 127) / 80 for n = 1..840.
std::vector<double> fine_table_means();
/// Block means of "CMaxfLow.txt": (b + 63) / 40 for b = 1..177, (b - 57) / 20
/// for b = 178..297, (b - 177) / 10 for b = 298..730 (1.6 to 55.3).
std::vector<double> low_table_means();

/// The mean grid of "CMaxf.txt": ascending regular blocks from 54.5, the
/// blocks that the large-mean fit uses, and the mean of the independent check.
struct LargeMeanGrid {
  std::vector<double> means;  // each a multiple of 0.001, as printed with F9.3
  std::size_t fit_blocks;     // the large-mean form is fitted to the last ones
  double check_mean;          // above the last block, not used in the fit
};
/// Geometric spacing from 54.5 to `top`, each mean rounded to 0.001.
LargeMeanGrid large_mean_grid(std::size_t blocks, double top, std::size_t fit_blocks,
                              double check_mean);
/// The grid of a run: a short one for the quick profile, the shipped one otherwise.
LargeMeanGrid large_mean_grid(const GenConfig& config);

}  // namespace uplim::tablegen::thresholds
