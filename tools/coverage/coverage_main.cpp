// The coverage study's command (uplim-coverage and uplim coverage): how often
// the upper limits cover the true mean.
//
//     uplim-coverage --tables data --mu 1,2,3 --cl 0.9 --if 1 --experiments 20000 --csv out.csv
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "coverage/command.hpp"
#include "coverage/options.hpp"
#include "coverage_report.hpp"
#include "coverage_shard.hpp"
#include "coverage_tasks.hpp"
#include "files/output_file.hpp"
#include "first_estimate_check.hpp"
#include "uplim/core.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/stop.hpp"
#include "uplim/sha256.hpp"
#include "worker_pool.hpp"

using namespace uplim::coverage;

namespace {

// run_study refuses an output file that is one of these, so a table file added to the set has to
// be named here too.
const char* const kTableFiles[] = {"CMaxf.txt",    "CMaxfLow.txt", "CMaxflowNew.txt",
                                   "y_vs_CLf.txt", "CLtable.txt",  "CLtableNew.txt",
                                   "ymintable.txt"};

// Writes each line as one record, without its newline. For two lines "a" and "b", each ended by a
// newline, start goes 0, 2, 4; at 4 it equals the size, so the last newline adds no empty record.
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

// Writes the shard file as well as the CSV. A failed write ends the program with status 1, while
// bad options and unusable tables end it with 2.
void write_csv(const std::string& file, const std::string& text) {
  try {
    uplim::files::write_file(file, text);
  } catch (const uplim::files::OutputError& e) {
    uplim::stop_program(1, std::string("uplim-coverage: ") + e.what());
  }
}

}  // namespace

int uplim::coverage::coverage_main(int argc, char** argv) {
  CLI::App app{
      "uplim-coverage: simulates experiments at given true signal means, computes UpperLim for "
      "every confidence level and width selector, and reports how often the limit is at or "
      "above the true mean (the coverage), with its binomial error",
      "uplim-coverage"};
  CoverageOptions options;
  add_options(app, options);
  app.footer(kCoverageExample);
  // check_options shares the try with the parse, so a refused combination ends just like a single
  // bad value: the message, the hint and status 2.
  try {
    app.parse(argc, argv);
    check_options(options);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help as a ParseError whose exit code is 0; app.exit prints the help text and
    // returns that 0.
    if (e.get_exit_code() == 0) return app.exit(e);
    uplim::stop_program(
        2, std::string("uplim-coverage: ") + e.what() + "\n(--help shows the options)");
  } catch (const std::invalid_argument& e) {
    uplim::stop_program(
        2, std::string("uplim-coverage: ") + e.what() + "\n(--help shows the options)");
  }
  return run_study(options);
}

// Loads the tables, plans the tasks and computes them in a worker pool, then either writes one
// shard's unmerged results or merges them into the printed table and the CSV. Output names and the
// shard are checked before the pool starts, so a mistake there costs no simulation.
int uplim::coverage::run_study(const CoverageOptions& options) {
  // One set of tables for every thread; an empty folder is the working one.
  std::optional<uplim::TableSet> tables;
  try {
    uplim::TableOptions table_options;
    table_options.digest = uplim::sha256_hex;
    table_options.allow_preliminary = options.allow_preliminary;
    // Filled inside the try but used long after it, hence the optional.
    tables = uplim::TableSet::load(options.tables, table_options);
  } catch (const uplim::PreliminaryTables& e) {
    uplim::stop_program(2, "uplim-coverage: " + e.finding() +
                               ": limits from them do not have their stated coverage. Use "
                               "production tables, or --allow-preliminary-tables to use these "
                               "anyway");
  } catch (const uplim::TableError& e) {
    uplim::stop_program(2, std::string("uplim-coverage: ") + e.what() + " (use --tables DIR)");
  }
  // The CSV or shard file replaces whatever has its name: never one of the tables.
  for (const std::string& output : {options.csv, options.output}) {
    // An empty name means that the option was not given.
    if (output.empty()) continue;
    for (const char* name : kTableFiles) {
      const std::string table =
          options.tables.empty() ? name : (std::filesystem::path(options.tables) / name).string();
      uplim::records::refuse_same_file(table, output);
    }
  }

  const std::vector<Task> tasks =
      options.first_estimate_check ? plan_first_estimate_check(options) : plan_coverage(options);
  // A shard computes its block of the tasks only.
  std::size_t first = 0, count = tasks.size();
  if (options.shard_n > 0) {
    // The block runs from tasks[first] to tasks[first + count - 1]; with more shards than tasks
    // some blocks are empty.
    std::tie(first, count) = shard_tasks(tasks.size(), options.shard_k, options.shard_n);
    if (count == 0) {
      uplim::stop_program(2, "uplim-coverage: --shard " + std::to_string(options.shard_k) + "/" +
                                 std::to_string(options.shard_n) + ": the study has only " +
                                 std::to_string(tasks.size()) + " tasks, so this shard has none");
    }
  }
  std::vector<double> costs;
  // Costs count from the start of the block, and so do the pool's ids: with first = 40, id 2 has
  // the cost costs[2] and runs tasks[42].
  for (std::size_t i = 0; i < count; ++i) costs.push_back(tasks[first + i].cost);
  unsigned workers = options.workers;
  // hardware_concurrency may return 0 when the number of cores is unknown; the pool still gets one
  // worker then.
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> results;
  try {
    results = run_task_pool(costs, workers, options.progress, [&](std::size_t id) {
      const Task& task = tasks.at(first + id);
      return options.first_estimate_check ? run_first_estimate_task(*tables, options, task)
                                          : run_coverage_task(*tables, options, task);
    });
  } catch (const std::exception& e) {
    uplim::stop_program(1, std::string("uplim-coverage: ") + e.what());
  }

  // A shard has results for its own block only, so it returns before the merge, which takes the
  // whole task list. The block's start and the total number of tasks go into shard_text with the
  // results.
  if (options.shard_n > 0) {
    std::string checksums;
    for (const auto& [file, sha] : tables->manifest().sha256) {
      checksums += (checksums.empty() ? "" : ",") + file + "=" + sha;
    }
    if (checksums.empty()) checksums = "none (the table folder has no manifest)";
    write_csv(options.output, shard_text(options, checksums, options.shard_k, options.shard_n,
                                         first, tasks.size(), results));
    return 0;
  }

  std::string table, csv;
  if (options.first_estimate_check) {
    const auto rows = merge_first_estimate(options, tasks, results);
    table = first_estimate_table(rows);
    csv = first_estimate_csv(rows);
  } else {
    const auto rows = merge_coverage(options, tasks, results);
    table = coverage_table(options, rows);
    csv = coverage_csv(options, rows);
  }
  write_text(table);
  // The table is already printed at this point, so a CSV that cannot be written gives status 1 but
  // does not lose the results.
  if (!options.csv.empty()) write_csv(options.csv, csv);
  return 0;
}
