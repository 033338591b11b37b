// The table generator as the programs see it (uplim-tablegen, uplim tables
// and uplim merge): its command, its version and the merge of its shards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace uplim::tablegen {

/// What the command line asks of the generator.
struct TablegenCommand {
  std::string out;                     // the table folder (required for a run or merge)
  std::string work = "tablegen-work";  // the finished units
  std::uint64_t seed = 20261221;
  bool quick = false;  // the quick profile (else production)
  double scale = 1.0;
  unsigned threads = 0;           // 0: all cores
  std::string shard;              // "K/N", or empty: every unit
  std::vector<std::string> only;  // job names; empty: all
  std::string adopt;              // a folder of tables to take unchanged jobs from
  bool no_progress = false;
  bool force = false;
  bool list = false;   // list the jobs instead
  bool merge = false;  // assemble what shards computed
};

/// The examples of --help.
inline constexpr const char* kTablesExamples =
    "Examples:\n"
    "  uplim tables --out tables-quick --quick       # complete, loadable tables in seconds\n"
    "  uplim tables --out tables-new --threads 12    # the production run, resumable\n"
    "  uplim tables --out t --shard 0/4              # shard 0 of 4 (then: uplim merge "
    "tablegen-work/shards/*.txt)\n"
    "  uplim tables verify tables-new                # check a folder against its manifest\n";

/// Adds the generator's options to `app`, and its subcommand `merge` (after
/// which the same options may follow).
///
///     CLI::App app{"tables"};
///     TablegenCommand c;
///     add_tablegen_options(app, c);
///     app.parse(argc, argv);
///     return run_tablegen(c);
void add_tablegen_options(CLI::App& app, TablegenCommand& c);

/// Lists the jobs, or runs or merges them; returns 0 when everything asked
/// for is done and 3 when something is still missing (other shards). Options
/// that do not go together throw std::invalid_argument, failures of the
/// run std::runtime_error.
int run_tablegen(const TablegenCommand& c);

/// Runs the generator as the program uplim-tablegen on the arguments after
/// its name; ends the program with its exit status.
int tablegen_main(const std::vector<std::string>& args);

/// The generator's version, as the manifests record it.
const char* generator_version();

/// Whether `first_line` is the first line of a shard record of the generator.
bool is_shard_record(std::string_view first_line);

/// Checks the shard records in `files` (a complete set of shards of one run,
/// whose units are all in the work folder they name) and assembles the
/// tables from their units into the output folder they name, or into
/// `out` when it is not empty. Returns 0 when everything the shards computed
/// is assembled, 3 when something is still missing; throws
/// std::runtime_error naming the files when the records are not one run's.
int merge_shard_records(const std::vector<std::string>& files, const std::string& out);

}  // namespace uplim::tablegen
