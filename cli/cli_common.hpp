// What every subcommand of `uplim` shares: reading inputs, writing outputs,
// choosing the tables, formats and errors.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/output_file.hpp"
#include "uplim/core/errors.hpp"
#include "uplim/core/limit.hpp"
#include "uplim/core/table_set.hpp"

namespace uplim::cli {

/// A bad option value or combination: the message names the option and the
/// value. Ends the program with exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A failure of the work itself (an input that breaks a rule, an output that
/// cannot be written, tables that are missing or refused). Exit status 1.
struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

/// Thrown by a command that ends with a status of its own (the table
/// generator's 3: something is still missing), after it has said why.
struct ExitStatus {
  int status = kExitFailure;
};

/// The text of a file, or of standard input for "-". Throws RunError
/// naming the file when it cannot be read.
std::string read_input(const std::string& path);
/// A name for messages: the path, or "standard input" for "-".
std::string source_name(const std::string& path);

/// Writes `text` to the file, or to standard output for "-" or an empty
/// path, as files::write_file does: a regular file is replaced whole (a
/// unique temporary file beside it, renamed over it), a device or FIFO is
/// written as it is. Throws RunError naming the file.
void write_output(const std::string& path, const std::string& text);

/// Checks before long work that `path` can be written (standard output
/// always can), changing nothing; throws RunError naming it otherwise, so
/// that no result is computed only to be lost.
void check_writable(const std::string& path);

/// A check of an option's value: a plain, finite decimal number, as in the
/// data files (no hexadecimal floats, "inf" or "nan").
CLI::Validator plain_number();
/// A check of an option's value: a whole number in decimal digits.
CLI::Validator whole_number();
/// The machine's physical memory in bytes; 0 when it cannot be told.
double physical_memory();
/// The most worker threads an option may ask for.
inline constexpr unsigned kMaxThreads = 1024;

/// Output formats.
enum class Format { summary, json, csv };
/// Adds --format (summary, json, csv) and --output FILE.
void add_output_options(CLI::App* app, Format& format, std::string& output);

/// Where the tables come from and whether preliminary ones are accepted.
struct TableChoice {
  std::string folder;  ///< --tables DIR; empty: the default location
  bool allow_preliminary = false;
};
void add_table_options(CLI::App* app, TableChoice& choice);

/// Refuses (RunError) an output `path`, given with `option`, that is the same
/// file as one of `inputs` or as a file of the table folder `tables` leads
/// to, so that a result never replaces what it was computed from.
void refuse_output_over_inputs(const std::string& path, const std::string& option,
                               std::vector<files::NamedInput> inputs,
                               const TableChoice* tables = nullptr);

/// The loaded tables and a line saying which they are.
struct LoadedTables {
  TableSet tables;
  std::filesystem::path folder;
  std::string profile;            ///< from the manifest, "unknown" without one
  std::string generator_version;  ///< from the manifest, "unknown" without one
  bool preliminary = false;
  std::string description() const;  ///< "data (production tables, generator 1.0)"
};
/// What a table folder's manifest says (profile and version "unknown" when
/// it has none or does not say).
struct TableProfile {
  std::string profile = "unknown";
  std::string generator_version = "unknown";
  bool preliminary = false;
};
TableProfile describe_tables(const TableManifest& manifest);
/// The refusal of preliminary tables, naming --allow-preliminary-tables.
std::string preliminary_refusal(const PreliminaryTables& e);
/// How every command loads tables: each file compared with its manifest line
/// (SHA-256), preliminary tables only when allowed.
TableOptions checked_table_options(bool allow_preliminary);

/// Loads the chosen tables (only `parts` of them: a command that knows what
/// its requests read loads no more); refuses (RunError) a folder whose
/// manifest says the tables are a quick or scaled-down profile unless
/// allowed, a missing folder, a broken table.
LoadedTables load_tables(const TableChoice& choice, TableParts parts = TableParts::all);

/// The "tables" block of a JSON result: the folder, the profile and the
/// generator version. Without `with_folder`, only the last two (what shards
/// computed on other machines, each with its own folder, have in common).
nlohmann::ordered_json tables_json(const LoadedTables& tables, bool with_folder = true);

/// A result as each output format shows it; only the chosen one is made.
struct ResultText {
  std::function<nlohmann::ordered_json()> json;
  std::function<std::string()> csv;
  std::function<std::string()> summary;
};
/// The text of `result` in `format` (JSON indented by two, ending in a newline,
/// its first member "uplim_version").
std::string render(Format format, const ResultText& result);

/// The version of uplim ("0.1.0"), as --version and every JSON output give it.
std::string_view version();
/// `j` with "uplim_version" as its first member.
nlohmann::ordered_json with_version(const nlohmann::ordered_json& j);
/// Writes `result` in `format` to `output` (as write_output does). A CSV file
/// has no place for the line naming the tables, so with CSV
/// "<command>: tables <description>" goes to standard error.
void write_result(const std::string& output, Format format, const ResultText& result,
                  const std::string& command, const LoadedTables& tables);

/// Checks a confidence level for limits (0.8 .. 0.995); UsageError naming
/// the option otherwise.
void check_cl(double cl, const std::string& option = "--cl");
/// Checks a smallest width (one of the seven); UsageError otherwise.
void check_min_width(double w, const std::string& option = "--min-width");

/// A number for CSV and summaries: the shortest text that reads back to the
/// same double.
std::string number_text(double v);

/// The names of the flags, separated by spaces ("" for none).
std::string flag_list(const LimitFlags& flags);

/// The names of the flags as a JSON array.
nlohmann::ordered_json flags_json(const LimitFlags& flags);
/// A model's mass for CSV and summaries: "" for none (NaN).
std::string mass_text(double mass);

/// Whether standard error is a terminal (for the progress bar).
bool stderr_is_terminal();

}  // namespace uplim::cli
