/*
 * Gives commands one way to read input, choose and load tables, and write results, turning
 * failures into RunError or UsageError with a message fit for the user. The option functions bind
 * to variables of the caller, which must outlive parsing. load_tables turns the resulting
 * TableChoice into LoadedTables, and write_result renders a ResultText and hands the text to
 * write_output. An empty path or "-" stands for the standard stream in reading, writing and both
 * output checks. Those checks are of use only before the work starts, since write_output does not
 * repeat them.
 */
#include "cli_common.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "files/output_file.hpp"
#include "input_readers.hpp"
#include "uplim/core/errors.hpp"
#include "uplim/core/limit.hpp"
#include "uplim/sha256.hpp"

namespace uplim::cli {

std::string source_name(const std::string& path) {
  return path.empty() || path == "-" ? "standard input" : path;
}

std::string read_input(const std::string& path) {
  if (path.empty() || path == "-") {
    std::ostringstream text;
    // Empty standard input sets the failbit of `text`, but str() still returns "", so empty input
    // is not an error here.
    text << std::cin.rdbuf();
    return text.str();
  }
  std::error_code ec;
  // Opening a folder for reading can succeed on Linux, so it is refused by name first. The
  // error_code form does not throw for a missing path, which then fails at the open below with its
  // errno text.
  if (std::filesystem::is_directory(path, ec)) {
    throw RunError(path + ": is a folder, expected a file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RunError(path + ": cannot open: " + std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw RunError(path + ": cannot read: " + std::strerror(errno));
  return text;
}

void write_output(const std::string& path, const std::string& text) {
  if (path.empty() || path == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // stdio buffers the text, so a full disk may show only at the flush. ferror also catches an
    // fwrite that failed before a flush that succeeded.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      throw RunError(std::string("cannot write the result to standard output: ") +
                     std::strerror(errno));
    }
    return;
  }
  try {
    files::write_file(path, text);
  } catch (const files::OutputError& e) {
    throw RunError(e.what());
  }
}

void check_writable(const std::string& path) {
  if (path.empty() || path == "-") return;
  try {
    files::check_writable(path);
  } catch (const files::OutputError& e) {
    throw RunError(e.what());
  }
}

// `inputs` is taken by value because the table files are appended to it; the caller's list stays
// as it was.
void refuse_output_over_inputs(const std::string& path, const std::string& option,
                               std::vector<files::NamedInput> inputs, const TableChoice* tables) {
  if (path.empty() || path == "-") return;
  if (tables) {
    // Every file of the table folder: the tables and their manifest.
    std::error_code ec;
    std::filesystem::path folder;
    try {
      // The same choice as in load_tables, so the folder protected here is the one that is loaded.
      folder = tables->folder.empty() ? TableSet::default_folder()
                                      : std::filesystem::path(tables->folder);
    } catch (const std::exception&) {
      // No table folder: the load says so later.
    }
    if (!folder.empty()) {
      // With the error_code a folder that cannot be opened gives an empty range, and the check
      // goes on with the named inputs alone.
      for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        inputs.push_back({entry.path().string(), "the tables"});
      }
    }
  }
  try {
    files::refuse_output_that_is_an_input(path, inputs, option);
  } catch (const files::OutputError& e) {
    throw RunError(e.what());
  }
}

double physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for a value it cannot tell. Multiplying as double avoids overflow where long
  // has 32 bits: 4194304 pages of 4096 bytes are 17179869184 bytes.
  return pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 0.0;
}

CLI::Validator plain_number() {
  // CLI11 takes an empty string as acceptance and anything else as the error message. The parsed
  // number is dropped, as the check leaves the option's text unchanged.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double v = 0;
        if (read_plain_number(text, v)) return {};
        return "'" + text.substr(0, 60) +
               "' is not a plain decimal number (such as 2, -0.5 or 1e-45; the syntax of the "
               "data files)";
      },
      "NUMBER");
}

CLI::Validator whole_number() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // Only the form is checked: 20 digits is the length of the largest unsigned 64-bit value,
        // and the number itself is not compared with a limit.
        const bool digits = !text.empty() && text.size() <= 20 &&
                            text.find_first_not_of("0123456789") == std::string::npos;
        if (digits) return {};
        return "'" + text.substr(0, 60) + "' is not a whole number in decimal digits";
      },
      "INT");
}

void add_output_options(CLI::App* app, Format& format, std::string& output) {
  app->add_option_function<std::string>(
         "--format",
         [&format](const std::string& name) {
           // The IsMember check runs before this callback, so the last branch is reached only for
           // "summary". Without --format the caller's initial value stays.
           format = name == "json" ? Format::json : name == "csv" ? Format::csv : Format::summary;
         },
         "output format: summary (readable, the default), json or csv")
      ->check(CLI::IsMember({"summary", "json", "csv"}))
      ->type_name("FORMAT");
  app->add_option("-o,--output", output, "write the result to FILE instead of standard output");
}

void add_table_options(CLI::App* app, TableChoice& choice) {
  app->add_option("--tables", choice.folder,
                  "folder of the seven table files (default: $UPLIM_TABLES, else the "
                  "installed tables, else the source tree's data/)");
  app->add_flag("--allow-preliminary-tables", choice.allow_preliminary,
                "accept tables whose manifest says they are a quick or scaled-down run");
}

std::string LoadedTables::description() const {
  return fmt::format("{} ({} tables, generator {})", folder.string(), profile, generator_version);
}

nlohmann::ordered_json tables_json(const LoadedTables& tables, bool with_folder) {
  nlohmann::ordered_json j;
  if (with_folder) j["folder"] = tables.folder.string();
  j["profile"] = tables.profile;
  j["generator_version"] = tables.generator_version;
  return j;
}

std::string_view version() {
  return UPLIM_VERSION;
}

nlohmann::ordered_json with_version(const nlohmann::ordered_json& j) {
  nlohmann::ordered_json out;
  out["uplim_version"] = std::string(version());
  // ordered_json keeps insertion order, which is why the version goes in before the copy. A member
  // of the same name in `j` would replace its value but keep the first place.
  for (const auto& [key, value] : j.items()) out[key] = value;
  return out;
}

std::string render(Format format, const ResultText& result) {
  // Only the chosen function is called, so the others may be costly or left empty.
  switch (format) {
    case Format::json:
      return with_version(result.json()).dump(2) + "\n";
    case Format::csv:
      return result.csv();
    case Format::summary:
      break;
  }
  return result.summary();
}

void write_result(const std::string& output, Format format, const ResultText& result,
                  const std::string& command, const LoadedTables& tables) {
  // Rendered before anything is written: if it throws, neither the tables line nor the output
  // appears.
  const std::string text = render(format, result);
  if (format == Format::csv) std::cerr << command << ": tables " << tables.description() << "\n";
  write_output(output, text);
}

TableProfile describe_tables(const TableManifest& manifest) {
  TableProfile out;
  if (!manifest.present) return out;
  if (!manifest.profile.empty()) {
    // A scale of 1 is left out: profile "quick" with scale 10 reads "quick, scale 10".
    out.profile =
        manifest.profile + (manifest.scale != 1 ? fmt::format(", scale {}", manifest.scale) : "");
  }
  if (!manifest.generator_version.empty()) out.generator_version = manifest.generator_version;
  out.preliminary = manifest.preliminary();
  return out;
}

std::string preliminary_refusal(const PreliminaryTables& e) {
  return e.finding() +
         ": limits from them do not have their stated coverage. Use production tables, or "
         "--allow-preliminary-tables to use these anyway";
}

TableOptions checked_table_options(bool allow_preliminary) {
  TableOptions options;
  options.digest = sha256_hex;
  options.allow_preliminary = allow_preliminary;
  return options;
}

LoadedTables load_tables(const TableChoice& choice, TableParts parts) {
  std::filesystem::path folder;
  try {
    folder =
        choice.folder.empty() ? TableSet::default_folder() : std::filesystem::path(choice.folder);
  } catch (const std::exception& e) {
    throw RunError(std::string("no tables found: ") + e.what() +
                   " (give the folder with --tables DIR or set UPLIM_TABLES)");
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    const char* env = std::getenv("UPLIM_TABLES");
    // Names the source of the folder in order of precedence, so the user knows which setting to
    // correct. An empty UPLIM_TABLES counts as not set.
    const std::string from = !choice.folder.empty() ? "--tables"
                             : (env && *env)        ? "from UPLIM_TABLES"
                                                    : "the default table location";
    throw RunError("table folder " + folder.string() + " does not exist (" + from + ")");
  }
  try {
    TableOptions options = checked_table_options(choice.allow_preliminary);
    options.parts = parts;
    TableSet tables = TableSet::load(folder, options);
    // Taken before `tables` is moved into the result; `facts` holds its own strings.
    const TableProfile facts = describe_tables(tables.manifest());
    return LoadedTables{std::move(tables), folder, facts.profile, facts.generator_version,
                        facts.preliminary};
  } catch (const PreliminaryTables& e) {
    throw RunError(preliminary_refusal(e));
  } catch (const std::exception& e) {
    throw RunError(std::string("cannot load the tables: ") + e.what());
  }
}

void check_cl(double cl, const std::string& option) {
  // Written as a negated range so that NaN, for which every comparison is false, is refused too.
  // Both ends are allowed.
  if (!(cl >= 0.8 && cl <= 0.995)) {
    throw UsageError(option + " " + number_text(cl) +
                     ": the confidence level must be between 0.8 and 0.995");
  }
}

void check_min_width(double w, const std::string& option) {
  for (double allowed : kMinWidths) {
    // Exact comparison works for typed values, since "0.2" and the literal 0.2 give the same
    // double. A computed 0.3 - 0.1 is 0.19999999999999998 and would be refused.
    if (w == allowed) return;
  }
  throw UsageError(option + " " + number_text(w) +
                   ": the smallest width must be one of 0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5");
}

std::string number_text(double v) {
  // fmt writes a NaN with its sign bit set as "-nan"; this keeps one spelling.
  if (std::isnan(v)) return "nan";
  return fmt::format("{}", v);
}

std::string flag_list(const LimitFlags& flags) {
  std::string s;
  for (auto name : flags.names()) s += (s.empty() ? "" : " ") + std::string(name);
  return s;
}

nlohmann::ordered_json flags_json(const LimitFlags& flags) {
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  for (auto name : flags.names()) names.push_back(std::string(name));
  return names;
}

std::string mass_text(double mass) {
  return std::isnan(mass) ? "" : number_text(mass);
}

bool stderr_is_terminal() {
  return ::isatty(2) == 1;
}

}  // namespace uplim::cli
