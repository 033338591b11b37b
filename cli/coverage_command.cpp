// uplim coverage: the coverage study (uplim-coverage) as a subcommand, and
// the merge of its shards.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_common.hpp"
#include "commands.hpp"
#ifdef UPLIM_CLI_HAS_TOOLS
#include "coverage/command.hpp"
#endif

namespace uplim::cli {

// Binds the coverage study to CLI11: the callback checks the options, reports the table set, then
// runs the study, turning bad options into UsageError and an unreadable manifest into RunError.
// The callback copies the shared_ptr because it runs after this function has returned, while CLI11
// still writes into the options.
void add_coverage_command(CLI::App& app) {
#ifdef UPLIM_CLI_HAS_TOOLS
  auto o = std::make_shared<coverage::CoverageOptions>();
  CLI::App* sub = app.add_subcommand(
      "coverage",
      "coverage study: how often the limits cover the true mean (also the program "
      "uplim-coverage)");
  coverage::add_options(*sub, *o);
  sub->footer(coverage::kCoverageExample);
  sub->callback([o] {
    try {
      coverage::check_options(*o);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("coverage: ") + e.what());
    }
    // Like every command that computes limits, the table set named; the
    // study itself refuses preliminary tables unless --allow-preliminary-tables.
    const std::string folder = o->tables.empty() ? "." : o->tables;
    try {
      const TableProfile profile = describe_tables(TableManifest::read(folder));
      std::fprintf(stderr, "uplim coverage: tables %s (%s tables, generator %s)\n", folder.c_str(),
                   profile.profile.c_str(), profile.generator_version.c_str());
    } catch (const std::exception& e) {
      throw RunError(e.what());
    }
    const int status = coverage::run_study(*o);
    // A nonzero status of the study leaves as an exception too, so it reaches the process's exit
    // status without a second error message here.
    if (status != 0) throw ExitStatus{status};
  });
#else
  // allow_extras lets the options of the full command pass the parser, so the user gets this
  // message instead of a complaint about an unknown option.
  app.add_subcommand("coverage", "coverage study (not in this build: UPLIM_BUILD_TOOLS=OFF)")
      ->allow_extras()
      ->callback([] {
        throw RunError("uplim coverage: this build has no tools (UPLIM_BUILD_TOOLS=OFF)");
      });
#endif
}

bool merge_is_coverage_shard(const std::string& first_line) {
#ifdef UPLIM_CLI_HAS_TOOLS
  // The match is exact, and shard_kind hands over at most 64 characters: a longer format line
  // would not be recognised.
  return first_line == coverage::kShardFormat;
#else
  (void)first_line;
  return false;
#endif
}

void merge_coverage_shards(const std::vector<std::string>& parts, Format format,
                           const std::string& output) {
#ifdef UPLIM_CLI_HAS_TOOLS
  if (format == Format::json) {
    throw UsageError(
        "uplim merge: shards of uplim coverage merge into its table (the default) "
        "or its CSV (--format csv), not JSON");
  }
  coverage::MergedCoverage merged;
  // std::runtime_error and std::invalid_argument share no base below std::exception, hence two
  // handlers with the same text.
  try {
    merged = coverage::merge_shard_files(parts);
  } catch (const std::runtime_error& e) {
    throw RunError(std::string("uplim merge: ") + e.what());
  } catch (const std::invalid_argument& e) {
    throw RunError(std::string("uplim merge: ") + e.what());
  }
  write_output(output, format == Format::csv ? merged.csv : merged.table);
#else
  (void)parts;
  (void)format;
  (void)output;
#endif
}

}  // namespace uplim::cli
