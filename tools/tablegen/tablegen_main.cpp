// The table generator's command (uplim-tablegen and uplim tables): computes
// the seven table files (see docs/tablegen.md).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "command_line.hpp"
#include "files/bounded_read.hpp"
#include "level_tables.hpp"
#include "runner.hpp"
#include "shard_file.hpp"
#include "tablegen/command.hpp"
#include "tablegen/version.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/stop.hpp"
#include "uplim/faithful/tables.hpp"
#include "uplim/sha256.hpp"
#include "work_store.hpp"
#ifdef UPLIM_TABLEGEN_HAS_LARGEMEAN
#include "largemean/largemean_job.hpp"
#endif
#ifdef UPLIM_TABLEGEN_HAS_THRESHOLDS
#include "thresholds/threshold_jobs.hpp"
#endif

namespace {

using namespace uplim::tablegen;

// Every job of the generator, in the order of a full run (the runner also
// orders them by their dependencies).
std::vector<std::unique_ptr<TableJob>> all_jobs(const GenConfig& config) {
  // The set of jobs depends on the build: the large-mean and threshold jobs join only if their
  // macros are defined. merge_shard_records looks up recorded job names in this list, so a build
  // without a job refuses to merge its shards.
  std::vector<std::unique_ptr<TableJob>> jobs;
  jobs.push_back(make_cltable_job(config));
  jobs.push_back(make_cltable_new_job(config));
#ifdef UPLIM_TABLEGEN_HAS_LARGEMEAN
  jobs.push_back(make_largemean_job(config));
#endif
#ifdef UPLIM_TABLEGEN_HAS_THRESHOLDS
  for (auto& job : make_threshold_jobs(config)) jobs.push_back(std::move(job));
#endif
  return jobs;
}

// The format is a function-local static, so it is built once, on the first call.
void print(const std::string& text) {
  static const uplim::records::Format line("(A)");
  uplim::records::TextOutput::standard_output().write(line, {text});
}

}  // namespace

int uplim::tablegen::run_tablegen(const TablegenCommand& c) {
  // The jobs that read tables made before them compare each with its
  // manifest line.
  uplim::UseManifestDigest(uplim::sha256_hex);
  GenConfig config;
  config.seed = c.seed;
  config.profile = c.quick ? Profile::quick : Profile::production;
  config.scale = c.scale;
  config.threads = c.threads;
  // Listing returns before run_options is called and never reaches run_generator. The
  // configuration is still needed, since the jobs are built from it.
  if (c.list) {
    const auto jobs = all_jobs(config);
    for (const TableJob* job : dependency_order(jobs)) {
      std::string files, deps;
      for (const auto& f : job->outputs()) files += " " + f;
      for (const auto& d : job->depends_on()) deps += (deps.empty() ? " (after " : ", ") + d;
      // The first dependency opens the bracket in the loop above, so it is closed here only when
      // there was one, as in "name: file (after a, b), 25 units".
      print(job->name() + ":" + files + (deps.empty() ? "" : deps + ")") + ", " +
            std::to_string(job->unit_count()) + " units");
    }
    return 0;
  }
  // From here on the configuration in `options` counts; the one filled in above serves the listing
  // alone.
  const RunOptions options = run_options(c);
  const auto jobs = all_jobs(options.config);
  return run_generator(options, jobs).exit_status;
}

// Exit status 2 stands for arguments that were refused, 1 for a failure during the run; otherwise
// the status comes from run_tablegen or, for a help request, from CLI11.
int uplim::tablegen::tablegen_main(const std::vector<std::string>& args) {
  CLI::App app{"uplim-tablegen: computes the seven table files (see docs/tablegen.md)",
               "uplim-tablegen"};
  TablegenCommand c;
  add_tablegen_options(app, c);
  app.footer(kTablesExamples);
  // CLI11's parse of a vector takes the arguments from its back, so they are handed over in
  // reverse order.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help through an exception, with exit code 0. app.exit prints the text
    // and returns the code.
    if (e.get_exit_code() == 0) uplim::stop_program(app.exit(e));
    uplim::stop_program(2, std::string("uplim-tablegen: ") + e.what() +
                               "\n(uplim-tablegen --help shows the options)");
  }
  try {
    uplim::stop_program(run_tablegen(c));
  } catch (const std::invalid_argument& e) {
    // This handler must stay ahead of the one for std::exception, its base class, or refused
    // option values would end with status 1.
    uplim::stop_program(2, std::string("uplim-tablegen: ") + e.what() +
                               "\n(uplim-tablegen --help shows the options)");
  } catch (const std::exception& e) {
    uplim::stop_program(1, std::string("uplim-tablegen: ") + e.what());
  }
}

const char* uplim::tablegen::generator_version() {
  return kGeneratorVersion;
}

// Compares the whole line, so the caller must pass it without its line break.
bool uplim::tablegen::is_shard_record(std::string_view first_line) {
  return first_line == kShardRecordFormat;
}

namespace {

// A shard record is a few lines: anything large is not one, and is refused
// before it is read.
constexpr std::uintmax_t kLargestShardRecord = std::uintmax_t{1} << 20;

// A failed read comes back as a value with an error text; it is turned into an exception here so
// that the merge has a single way to fail.
std::string read_shard_record(const std::string& file) {
  auto read = uplim::files::read_bounded_file(file, kLargestShardRecord,
                                              "that a shard record of the generator takes");
  if (!read) throw std::runtime_error(read.error);
  return std::move(read.bytes);
}

GenConfig config_of(const ShardRecord& r) {
  // parse_shard_record has checked the words.
  std::istringstream in(r.config);
  std::string seed_word, seed, profile_word, profile, scale_word, scale;
  in >> seed_word >> seed >> profile_word >> profile >> scale_word >> scale;
  GenConfig config;
  // Cannot throw for a parsed record, because whole() has accepted the same word as a 64-bit
  // number.
  config.seed = std::stoull(seed);
  config.profile = profile == "quick" ? Profile::quick : Profile::production;
  char* end = nullptr;
  config.scale = std::strtod(scale.c_str(), &end);
  // Leftover characters, as in "1x", leave `end` short of the terminator. The negated comparison
  // also refuses NaN, which a test for scale <= 0 would let through.
  if (*end != '\0' || !(config.scale > 0)) {
    throw std::runtime_error(r.file + ": the scale " + scale + " of its config line is no number");
  }
  // A record holds no thread count, so the merge sets its own.
  config.threads = 1;
  return config;
}

}  // namespace

// The checks run from cheap to costly: all records are parsed and compared before the first unit
// is loaded, and the generator starts only after every check has passed.
int uplim::tablegen::merge_shard_records(const std::vector<std::string>& files,
                                         const std::string& out) {
  uplim::UseManifestDigest(uplim::sha256_hex);
  std::vector<ShardRecord> records;
  for (const std::string& f : files) records.push_back(parse_shard_record(f, read_shard_record(f)));
  check_shard_records(records);
  // check_shard_records has refused an empty list and made generator, configuration and folders
  // equal, so the first record can speak for all of them.
  const ShardRecord& first = records.front();
  if (first.generator != kGeneratorVersion) {
    throw std::runtime_error(first.file + ": computed by generator " + first.generator +
                             ", this one is " + kGeneratorVersion);
  }
  const GenConfig config = config_of(first);
  // Every shard's units are in the work folder, as it computed them.
  std::vector<std::string> jobs;
  for (const ShardRecord& r : records) {
    check_shard_units(r);
    for (const ShardJobRecord& j : r.jobs) {
      // Every shard of a phase lists the same jobs, so four shards of one job add its name once.
      // The order is that of first appearance.
      if (std::find(jobs.begin(), jobs.end(), j.job) == jobs.end()) jobs.push_back(j.job);
    }
  }
  RunOptions options;
  options.mode = RunOptions::Mode::merge;
  options.out = out.empty() ? first.out : std::filesystem::path(out);
  options.work = first.work;
  options.config = config;
  options.only = jobs;
  options.progress = false;
  const auto all = all_jobs(config);
  // Stops here when this build lacks a recorded job, before run_generator sees the name in `only`.
  for (const std::string& name : jobs) {
    bool known = false;
    for (const auto& j : all) known = known || j->name() == name;
    if (!known) throw std::runtime_error(first.file + ": this generator has no job " + name);
  }
  return run_generator(options, all).exit_status;
}
