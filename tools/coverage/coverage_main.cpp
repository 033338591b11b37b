// The coverage study's command: how often the upper limits cover the true mean
// (uplim-coverage and uplim coverage).
//
//     uplim-coverage --tables data --mu 1,2,3 --cl 0.9 --if 1 --experiments 20000 --csv out.csv
#include "coverage_main.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "coverage_options.hpp"
#include "coverage_report.hpp"
#include "coverage_tasks.hpp"
#include "first_estimate_check.hpp"
#include "uplim/records.hpp"
#include "uplim/stop.hpp"
#include "worker_pool.hpp"

using namespace uplim::coverage;

namespace {

const char* const kTableFiles[] = {"CMaxf.txt",    "CMaxfLow.txt", "CMaxflowNew.txt",
                                   "y_vs_CLf.txt", "CLtable.txt",  "CLtableNew.txt",
                                   "ymintable.txt"};

void write_text(const std::string& text) {
  static const uplim::records::Format as_is("(A)");
  auto& out = uplim::records::TextOutput::standard_output();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.write(as_is, {text.substr(start, end - start)});
    start = end + 1;
  }
  out.flush();
}

void write_csv(const std::string& file, const std::string& text) {
  // Written whole under a temporary name and renamed, so that a CSV file of
  // this name is always complete.
  const std::string part = file + ".part";
  {
    auto out = uplim::records::TextOutput::create(part);
    static const uplim::records::Format as_is("(A)");
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      out.write(as_is, {text.substr(start, end - start)});
      start = end + 1;
    }
    out.close();
  }
  std::filesystem::rename(part, file);
}

}  // namespace

int uplim::coverage::coverage_main(int argc, char** argv,
                                   const std::vector<std::string>& relaunch) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      write_text(usage());
      return 0;
    }
  }
  CoverageOptions options;
  try {
    options = parse_options(argc, argv);
  } catch (const std::invalid_argument& e) {
    uplim::stop_program(
        2, std::string("uplim-coverage: ") + e.what() + "\n(--help shows the options)");
  }
  // An absolute CSV path, since the run moves into the tables folder.
  if (!options.csv.empty()) options.csv = std::filesystem::absolute(options.csv).string();

  const std::vector<Task> tasks =
      options.first_estimate_check ? plan_first_estimate_check(options) : plan_coverage(options);
  if (options.worker) {
    serve_tasks([&](std::size_t id) {
      const Task& task = tasks.at(id);
      return options.first_estimate_check ? run_first_estimate_task(options, task)
                                          : run_coverage_task(options, task);
    });
    uplim::records::TextOutput::standard_output().flush();
    return 0;
  }

  if (!options.tables.empty()) {
    std::error_code ec;
    std::filesystem::current_path(options.tables, ec);
    if (ec)
      uplim::stop_program(2, "uplim-coverage: --tables " + options.tables + ": " + ec.message());
  }
  std::string missing;
  for (const char* name : kTableFiles) {
    if (!std::filesystem::exists(name)) missing += std::string(" ") + name;
  }
  if (!missing.empty()) {
    uplim::stop_program(2, "uplim-coverage: table files missing in " +
                               std::filesystem::current_path().string() + ":" + missing +
                               " (use --tables DIR)");
  }

  // Workers are this program again, started the way it was started.
  std::vector<std::string> worker_argv = relaunch;
  worker_argv.insert(worker_argv.end(), argv + 1, argv + argc);
  worker_argv.push_back("--worker");
  std::vector<double> costs;
  for (const Task& t : tasks) costs.push_back(t.cost);
  unsigned workers = options.workers;
  if (workers == 0) workers = static_cast<unsigned>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  const PoolOutcome outcome = run_worker_pool(worker_argv, costs, workers, options.progress);

  std::string table, csv;
  if (options.first_estimate_check) {
    const auto rows = merge_first_estimate(options, tasks, outcome.results);
    table = first_estimate_table(rows);
    csv = first_estimate_csv(rows);
  } else {
    const auto rows = merge_coverage(options, tasks, outcome.results);
    table = coverage_table(options, rows);
    csv = coverage_csv(options, rows);
  }
  write_text(table);
  if (outcome.message_lines > 0) {
    std::string note = "The limit routines printed " + std::to_string(outcome.message_lines) +
                       " message line(s) in the workers; the first:\n";
    for (const auto& m : outcome.first_messages) note += "  " + m + "\n";
    write_text(note);
  }
  if (!options.csv.empty()) write_csv(options.csv, csv);
  return 0;
}
