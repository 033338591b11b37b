// The coverage study as the programs see it (uplim-coverage, uplim coverage
// and uplim merge): its command, its usage and the merge of its shards.
#pragma once

#include <string>
#include <vector>

#include "coverage/options.hpp"

namespace uplim::coverage {

/// Runs the study on argv[1..argc-1] (the options of uplim-coverage) and
/// returns its exit status (or ends the program after a bad option).
int coverage_main(int argc, char** argv);

/// Runs the study of `options` (read with add_options, passed by
/// check_options): the table on standard output and the CSV, or a shard's
/// file. Ends the program with a message when the tables or a file fail.
int run_study(const CoverageOptions& options);

/// The example of --help.
inline constexpr const char* kCoverageExample =
    "Example:\n"
    "  uplim coverage --tables data --cl 0.9 --if 1 --mu 1,2,4,8 --experiments 20000 "
    "--csv coverage.csv\n";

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
