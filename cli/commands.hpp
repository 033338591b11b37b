// The subcommands of `uplim`; each adds itself to the application and runs
// in its callback. Errors are thrown (UsageError, RunError, InputError) and
// turned into a message and an exit status by main.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli_common.hpp"

namespace uplim::cli {

void add_limit_command(CLI::App& app);
void add_curve_command(CLI::App& app);
void add_expected_command(CLI::App& app);  // also `merge`
void add_coverage_command(CLI::App& app);
void add_tables_command(CLI::App& app);
void add_spectra_command(CLI::App& app);

/// Whether a file whose first line is `first_line` is a shard of uplim
/// coverage, or a shard record of uplim tables (false in a build without
/// the tools).
bool merge_is_coverage_shard(const std::string& first_line);
bool merge_is_tables_shard(const std::string& first_line);
/// uplim merge of the shard files of uplim coverage into its table or CSV.
void merge_coverage_shards(const std::vector<std::string>& parts, Format format,
                           const std::string& output);
/// uplim merge of the shard records of uplim tables: the tables into their
/// output folder, or into `out` when it is not empty.
void merge_tables_shards(const std::vector<std::string>& parts, const std::string& out);

}  // namespace uplim::cli
