// uplim tables: the table generator (uplim-tablegen) as a subcommand, and
// `uplim tables verify [DIR]`, which checks a table folder against its
// manifest.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli_common.hpp"
#include "commands.hpp"
#include "input_readers.hpp"
#include "tablegen/version.hpp"
#include "uplim/core/table_set.hpp"
#ifdef UPLIM_CLI_HAS_TOOLS
#include "tablegen/command.hpp"
#endif

namespace uplim::cli {

namespace {

struct VerifyOptions {
  std::string folder;
};

// Collects the whole report before judging it, so that one run lists all the files with problems.
// Problems are counted in `failures`, and a count above zero ends in a RunError. An empty folder
// name means the default folder.
void run_verify(const VerifyOptions& o) {
  std::filesystem::path folder;
  if (o.folder.empty()) {
    try {
      folder = TableSet::default_folder();
    } catch (const std::exception& e) {
      throw RunError(std::string("uplim tables verify: no table folder found: ") + e.what());
    }
  } else {
    folder = o.folder;
  }
  std::error_code ec;
  // With an error code the test returns false instead of throwing, so a path that cannot be
  // examined is reported as not a folder.
  if (!std::filesystem::is_directory(folder, ec)) {
    throw RunError("uplim tables verify: " + folder.string() + " is not a folder");
  }
  const auto manifest_path = folder / "MANIFEST.txt";
  // symlink_status looks at the link itself, so a MANIFEST.txt that is a link to nothing counts as
  // present and is left to check_table_files to judge.
  if (!std::filesystem::exists(std::filesystem::symlink_status(manifest_path, ec))) {
    throw RunError("uplim tables verify: " + folder.string() +
                   " has no MANIFEST.txt: nothing to check the tables against");
  }
  // The checks of a load, file by file; a folder that verifies also loads.
  TableFolderCheck checked;
  try {
    checked = check_table_files(folder, checked_table_options(true));
  } catch (const TableError& e) {
    throw RunError(std::string("uplim tables verify: ") + e.what());
  }
  int failures = 0;
  std::string out = fmt::format("table folder {}\n", folder.string());
  const TableManifest& facts = checked.manifest;
  for (const TableFileCheck& c : checked.files) {
    switch (c.state) {
      case TableFileState::ok:
        out += fmt::format("  ok        {}\n", c.file);
        // `continue` goes on to the next file of the loop and so passes over the count of failures
        // below; the other states leave the switch with `break` and are counted.
        continue;
      case TableFileState::missing:
        out += fmt::format("  MISSING   {}\n", c.file);
        break;
      case TableFileState::unlisted:
        out += fmt::format("  UNLISTED  {} (the manifest has no checksum for it)\n", c.file);
        break;
      case TableFileState::changed:
        // at() throws for a file without a manifest entry; files the manifest does not list have
        // their own state above.
        out += fmt::format("  CHANGED   {} (SHA-256 {}, manifest {})\n", c.file, c.sha256,
                           facts.sha256.at(c.file));
        break;
      case TableFileState::broken:
        out += fmt::format("  BROKEN    {}: {}\n", c.file, c.message);
        break;
      case TableFileState::not_checked:
        out += fmt::format("  UNCHECKED {} ({})\n", c.file, c.message);
        break;
    }
    ++failures;
  }
  // Tables from another generator version count as a problem even when all their checksums match.
  const bool same_version = facts.generator_version == tablegen::kGeneratorVersion;
  out += fmt::format("  generator version {}{}\n", facts.generator_version,
                     same_version ? " (this generator's)"
                                  : fmt::format(" (this generator is {}: the tables were made "
                                                "by another version)",
                                                tablegen::kGeneratorVersion));
  if (!same_version) ++failures;
  out +=
      fmt::format("  profile {}{}{}\n", facts.profile,
                  facts.scale != 1 ? fmt::format(", scale {}", facts.scale) : "",
                  facts.preliminary() ? ": preliminary (limits commands refuse these tables unless "
                                        "--allow-preliminary-tables)"
                                      : "");
  out += failures ? fmt::format("FAILED: {} problem(s)\n", failures) : "verified\n";
  // Printed before the throw, so the list of files is seen on failure too.
  std::fputs(out.c_str(), stdout);
  if (failures)
    throw RunError(
        fmt::format("uplim tables verify: {} does not match its manifest", folder.string()));
}

}  // namespace

// The shared pointers captured by the callbacks keep the options alive after this function
// returns, when the command line is parsed. With the generator built in, `tables` alone runs it;
// otherwise only `verify` can be used.
void add_tables_command(CLI::App& app) {
  CLI::App* tables = app.add_subcommand(
      "tables",
      "make the seven table files (also the program uplim-tablegen), or check a folder: "
      "uplim tables verify [DIR]");
  auto o = std::make_shared<VerifyOptions>();
  CLI::App* verify = tables->add_subcommand(
      "verify",
      "check a table folder as a load does, file by file: its size and kind, the SHA-256 "
      "of its manifest line, the layout and values of its table; the generator version "
      "and the profile");
  verify->add_option("folder", o->folder,
                     "the table folder (default: where the limit commands look)");
  verify->footer("Example:\n  uplim tables verify data");
  verify->callback([o] { run_verify(*o); });
#ifdef UPLIM_CLI_HAS_TOOLS
  auto c = std::make_shared<tablegen::TablegenCommand>();
  tablegen::add_tablegen_options(*tables, *c);
  // The subcommand is optional, as `uplim tables` without one means generating tables.
  tables->require_subcommand(0, 1);
  tables->footer(tablegen::kTablesExamples);
  tables->callback([c, verify] {
    // The callback of `tables` also runs when `verify` was given; without this return a check
    // would start the generator as well.
    if (verify->parsed()) return;
    int status = 0;
    try {
      status = tablegen::run_tablegen(*c);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("uplim tables: ") + e.what());
    } catch (const std::exception& e) {
      throw RunError(std::string("uplim tables: ") + e.what());
    }
    // Passes the generator's own exit status on instead of replacing it with that of a RunError.
    if (status != 0) throw ExitStatus{status};
  });
#else
  tables->footer("Example:\n  uplim tables verify data");
  tables->callback([verify] {
    // The same callback runs for `verify`, so the error is limited to a plain `uplim tables`.
    if (!verify->parsed()) {
      throw RunError("uplim tables: this build has no table generator (UPLIM_BUILD_TOOLS=OFF)");
    }
  });
#endif
}

// Judges a file by its first line. Without the generator the answer is false for any line, so no
// file is then taken for a shard of tables.
bool merge_is_tables_shard(const std::string& first_line) {
#ifdef UPLIM_CLI_HAS_TOOLS
  return tablegen::is_shard_record(first_line);
#else
  (void)first_line;
  return false;
#endif
}

// Two kinds of failure become a RunError: an exception from the merge, and a status other than 0,
// which is reported as units still missing.
void merge_tables_shards(const std::vector<std::string>& parts, const std::string& out) {
#ifdef UPLIM_CLI_HAS_TOOLS
  int status = 0;
  try {
    status = tablegen::merge_shard_records(parts, out);
  } catch (const std::exception& e) {
    throw RunError(std::string("uplim merge: ") + e.what());
  }
  if (status != 0) {
    throw RunError(
        "uplim merge: the tables are not complete: a job still misses units (see above)");
  }
#else
  (void)parts;
  (void)out;
#endif
}

}  // namespace uplim::cli
