// The coverage study as the programs see it (uplim-coverage, uplim coverage
// and uplim merge): its command, its usage and the merge of its shards.
#pragma once

#include <string>
#include <vector>

namespace uplim::coverage {

/// Runs the study on argv[1..argc-1] (the options of uplim-coverage) and
/// returns its exit status (or ends the program after a bad option).
int coverage_main(int argc, char** argv);

/// The usage text of the options.
std::string usage();

/// The first line of every shard file.
inline constexpr const char* kShardFormat = "uplim coverage shard 1";

/// The coverage table and CSV of the study whose shards are in `files`.
/// Throws std::runtime_error naming the file for a file that is no shard, a
/// mixture of studies, tables or splits, a missing or a doubled shard.
struct MergedCoverage {
  std::string table;
  std::string csv;
};
MergedCoverage merge_shard_files(const std::vector<std::string>& files);

}  // namespace uplim::coverage
