// The table generator's command (uplim-tablegen and uplim tables): computes
// the seven table files (see docs/tablegen.md).
#include "tablegen_main.hpp"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "command_line.hpp"
#include "level_tables.hpp"
#include "runner.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/stop.hpp"
#include "uplim/faithful/tables.hpp"
#include "uplim/sha256.hpp"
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

void print(const std::string& text) {
  static const uplim::records::Format line("(A)");
  uplim::records::TextOutput::standard_output().write(line, {text});
}

}  // namespace

int uplim::tablegen::tablegen_main(const std::vector<std::string>& args) {
  // The jobs that read tables made before them compare each with its
  // manifest line.
  uplim::UseManifestDigest(uplim::sha256_hex);
  const auto parsed = parse_command_line(args);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::string usage = usage_text();
    if (!usage.empty() && usage.back() == '\n') usage.pop_back();
    uplim::stop_program(2, "uplim-tablegen: " + *error + "\n" + usage);
  }
  const CommandLine& cl = std::get<CommandLine>(parsed);
  if (cl.help) {
    std::string text = usage_text();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    print(text);
    uplim::stop_program(0);
  }
  try {
    const auto jobs = all_jobs(cl.options.config);
    if (cl.list) {
      for (const TableJob* job : dependency_order(jobs)) {
        std::string files, deps;
        for (const auto& f : job->outputs()) files += " " + f;
        for (const auto& d : job->depends_on()) deps += (deps.empty() ? " (after " : ", ") + d;
        print(job->name() + ":" + files + (deps.empty() ? "" : deps + ")") + ", " +
              std::to_string(job->unit_count()) + " units");
      }
      uplim::stop_program(0);
    }
    const RunSummary summary = run_generator(cl.options, jobs);
    uplim::stop_program(summary.exit_status);
  } catch (const std::invalid_argument& e) {
    uplim::stop_program(2, std::string("uplim-tablegen: ") + e.what());
  } catch (const std::exception& e) {
    uplim::stop_program(1, std::string("uplim-tablegen: ") + e.what());
  }
}
