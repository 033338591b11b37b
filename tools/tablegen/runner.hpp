// Runs table jobs: dependency order, resume from the work folder, shards,
// assembly of the files and the manifest.
//
// A job whose depends_on() names other jobs needs their files assembled in
// the output folder first; the runner then makes the output folder the
// working directory before computing the job's units, because the table
// routines load their files from the working directory once per process. So
// a dependent job must run in a process in which no table was loaded before
// (the command is such a process; a test that calls run_generator twice with
// different tables is not).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.hpp"
#include "job.hpp"

namespace uplim::tablegen {

struct ShardSelection {
  std::size_t index = 0;  // K
  std::size_t count = 1;  // N
};

struct RunOptions {
  enum class Mode { run, merge };
  Mode mode = Mode::run;
  std::filesystem::path out;
  std::filesystem::path work = "tablegen-work";
  GenConfig config;
  std::optional<ShardSelection> shard;  // compute only this shard's units, assemble nothing
  std::vector<std::string> only;        // job names; empty: all
  /// A folder of tables with its manifest (for example data/): every job
  /// whose section there has the fingerprint this configuration gives it
  /// takes its files from there instead of computing them, except the jobs
  /// of `only`, which are computed (with their dependencies adopted).
  std::filesystem::path adopt;
  bool progress = true;  // progress line on standard error
  bool messages = true;  // what was done, on standard output
  bool force = false;    // replace tables of another profile in `out`
};

struct JobOutcome {
  std::string job;
  enum class State { assembled, up_to_date, units_missing, waiting_for_dependencies, not_selected };
  State state = State::not_selected;
  std::size_t computed = 0;  // units computed in this run
  std::size_t reused = 0;    // units found finished in the work folder
  std::size_t missing = 0;   // units still missing (other shards)
};

struct RunSummary {
  std::vector<JobOutcome> jobs;
  /// 0: everything asked for is done (for a shard: its units are computed;
  /// for a merge: every job that could be assembled is, and the others wait
  /// for dependencies it has just assembled); 3: something is still missing.
  int exit_status = 0;
  /// The record a shard wrote of what it computed (empty: none, when no job
  /// of the shard was ready).
  std::filesystem::path shard_record;
};

/// The units of `job` that shard K of N computes: one contiguous block, cut
/// where the shards' shares of the units' costs are about equal
/// (campaign::shard_range), the same in every run.
std::vector<std::size_t> shard_units(const TableJob& job, const ShardSelection& shard);

/// "seed S profile P scale X": the configuration as a shard record gives it.
std::string config_text(const GenConfig& config);

/// The digest of everything that decides `job`'s unit results under `config`,
/// given the SHA-256 digests of the files it reads (name, digest).
std::string job_fingerprint(const TableJob& job, const GenConfig& config,
                            const std::vector<std::pair<std::string, std::string>>& inputs);

/// Orders `jobs` so that every job comes after the jobs it depends on (stable
/// otherwise); throws std::invalid_argument on an unknown name or a cycle.
std::vector<const TableJob*> dependency_order(const std::vector<std::unique_ptr<TableJob>>& jobs);

/// Runs or merges. Failures of the file system or of a job are thrown as
/// std::runtime_error; nothing half-written is left under a final name. A
/// run that would write tables into a folder holding tables of another
/// profile or scale (by its manifest), or table files that no manifest
/// describes, throws std::runtime_error before it changes anything, unless
/// `force` is set. Work folders of assemblies that were killed are removed.
RunSummary run_generator(const RunOptions& options,
                         const std::vector<std::unique_ptr<TableJob>>& jobs);

/// The manifest file name, written beside the tables.
inline constexpr const char* kManifestName = "MANIFEST.txt";

}  // namespace uplim::tablegen
