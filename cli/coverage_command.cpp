// uplim coverage: the coverage study (uplim-coverage) as a subcommand.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_common.hpp"
#include "commands.hpp"
#ifdef UPLIM_CLI_HAS_TOOLS
#include "coverage/command.hpp"
#endif

namespace uplim::cli {

namespace {
constexpr const char* kCoverageExample =
    "Example:\n"
    "  uplim coverage --tables data --cl 0.9 --if 1 --mu 1,2,4,8 --experiments 20000 "
    "--csv coverage.csv\n";
}

bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

void add_coverage_command(CLI::App& app) {
  // Listed for `uplim --help`; main runs the study itself (run_coverage).
  app.add_subcommand("coverage",
                     "coverage study: how often the limits cover the true mean (the options of "
                     "uplim-coverage; uplim coverage --help)")
      ->prefix_command();
}

int run_coverage(int argc, char** argv) {
#ifdef UPLIM_CLI_HAS_TOOLS
  if (asks_for_help(argc, argv)) {
    std::string text = coverage::usage();
    text.replace(0, text.find(' ', text.find("uplim-coverage")), "usage: uplim coverage");
    std::fputs(text.c_str(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
    std::fputs(kCoverageExample, stdout);
    return 0;
  }
  // Like every command that computes limits, the table set named; the tool
  // itself refuses preliminary tables unless --allow-preliminary-tables.
  std::vector<char*> args;
  std::string folder = ".";
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--tables" && i + 1 < argc) folder = argv[i + 1];
    args.push_back(argv[i]);
  }
  try {
    const TableProfile profile = describe_tables(TableManifest::read(folder));
    std::fprintf(stderr, "uplim coverage: tables %s (%s tables, generator %s)\n", folder.c_str(),
                 profile.profile.c_str(), profile.generator_version.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "uplim: %s\n", e.what());
    return kExitFailure;
  }
  args.push_back(nullptr);
  return coverage::coverage_main(static_cast<int>(args.size()) - 1, args.data());
#else
  (void)argc;
  (void)argv;
  std::fputs("uplim coverage: this build has no tools (UPLIM_BUILD_TOOLS=OFF)\n", stderr);
  return 1;
#endif
}

bool merge_is_coverage_shard(const std::string& first_line) {
#ifdef UPLIM_CLI_HAS_TOOLS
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
