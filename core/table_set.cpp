// TableSet: the seven tables loaded from one folder into blocks of their own,
// shared read-only by every copy of the set.
#include "uplim/core/table_set.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include "core/table_data_impl.hpp"
#include "tables/table_folder.hpp"
#include "uplim/faithful/records.hpp"

#ifndef UPLIM_INSTALLED_TABLES_DIR
// Finds a table folder, loads the wanted files into blocks owned by one shared object, and
// forwards lookups to the numeric routines. A load reads the manifest first, then walks the files
// in a fixed order, because the low-mean threshold files are parsed against the block made for
// CMaxf.txt. The first failure ends a load, while the folder check runs the same parsers on a
// scratch object and records a state per file. After loading, the data is held as const, so copies
// of a set share it without locks.
#define UPLIM_INSTALLED_TABLES_DIR ""
#endif
#ifndef UPLIM_SOURCE_TABLES_DIR
#define UPLIM_SOURCE_TABLES_DIR ""
#endif

namespace uplim {
namespace detail {

namespace {

bool holds_tables(const std::filesystem::path& folder) {
  std::error_code ec;
  // An empty folder is refused first, since joining it with the file name would look in the
  // working directory. The error_code overload makes an unreadable path count as false instead of
  // throwing.
  return !folder.empty() && std::filesystem::is_regular_file(folder / "CMaxf.txt", ec);
}

std::filesystem::path running_program_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // On a system without this link the call sets ec, and an empty path is returned instead of an
  // exception.
  if (ec) return {};
  return exe.parent_path();
}

// The table files in the order of kTableFiles.
enum FileIndex : std::size_t {
  // These values index kTableFiles, so both orders must change together. CMaxf must also stay
  // ahead of the two other threshold files, which use its block.
  kCMaxf,
  kCMaxfLow,
  kCMaxflowNew,
  kYvsClf,
  kCLtable,
  kCLtableNew,
  kYmintable
};

// Whether a load with `options` reads file i.
bool wanted(std::size_t i, const TableOptions& o) {
  switch (i) {
    case kCMaxf:
    case kCMaxfLow:
      return has_part(o.parts, TableParts::thresholds);
    case kCMaxflowNew:
      return has_part(o.parts, TableParts::thresholds) && o.fine_thresholds;
    case kYvsClf:
      return has_part(o.parts, TableParts::deviation_relation);
    case kCLtable:
      return has_part(o.parts, TableParts::levels);
    case kCLtableNew:
      return has_part(o.parts, TableParts::fine_levels) && o.fine_levels;
    default:
      return has_part(o.parts, TableParts::large_mean_levels);
  }
}

// Parses file i into its block of `d` (made here), with its loader.
void parse_into(std::size_t i, records::TextInput& in, TableData& d) {
  switch (i) {
    case kCMaxf:
      d.cmax = std::make_unique<ThresholdTable>();
      load_cmaxf(in, *d.cmax);
      break;
    case kCMaxfLow:
      // The array has 731 blocks of 8 by 41 doubles, zeroed by make_unique. The loader
      // dereferences d.cmax, so CMaxf.txt must have been parsed before.
      d.low = std::make_unique<double[][8][41]>(731);
      load_cmaxflow(in, *d.cmax, d.low.get());
      break;
    case kCMaxflowNew:
      // This file has no block of its own: its values go into the ThresholdTable that already
      // exists.
      load_cmaxflownew(in, *d.cmax);
      break;
    case kYvsClf:
      d.deviation = std::make_unique<DeviationRelation>();
      load_y_vs_clf(in, *d.deviation);
      break;
    case kCLtable:
      d.coarse = std::make_unique<LevelTable>();
      load_cltable(in, *d.coarse);
      break;
    case kCLtableNew:
      d.fine = std::make_unique<FineLevelTable>();
      load_cltablenew(in, *d.fine);
      break;
    default:
      d.large = std::make_unique<LargeMeanLevelTable>();
      load_ymintable(in, *d.large);
      break;
  }
}

}  // namespace

std::filesystem::path default_table_folder(const char* package_folder) {
  // A folder named by the variable is returned without looking inside it, so a wrong one fails in
  // the load and does not fall through to the installed tables.
  if (const char* env = std::getenv("UPLIM_TABLES"); env != nullptr && *env != '\0') {
    return env;
  }
  const std::filesystem::path candidates[] = {
      package_folder, UPLIM_INSTALLED_TABLES_DIR,
      running_program_folder() / ".." / "share" / "uplim" / "tables", UPLIM_SOURCE_TABLES_DIR};
  for (const auto& folder : candidates) {
    // The first candidate that holds CMaxf.txt wins. Normalizing only tidies the text:
    // /usr/bin/../share/uplim/tables becomes /usr/share/uplim/tables.
    if (holds_tables(folder)) return folder.lexically_normal();
  }
  const std::filesystem::path none = "CMaxf.txt";
  throw TableError(none, 0, "no table folder found",
                   "no table folder found: set UPLIM_TABLES to a folder with the seven table "
                   "files, or install uplim with its tables");
}

}  // namespace detail

TableSet::TableSet(std::shared_ptr<const detail::TableData> data) : data_(std::move(data)) {}

TableSet TableSet::load(const std::filesystem::path& folder, TableOptions options) {
  using namespace detail;
  auto d = std::make_shared<TableData>();
  d->folder = folder;
  d->options = options;
  d->manifest = TableManifest::read(folder);
  // The refusal comes before any table file is opened, so preliminary tables cost only the reading
  // of the manifest.
  if (!options.allow_preliminary) refuse_preliminary(folder, d->manifest);
  // A null manifest pointer turns the comparison off. The pointer refers into *d, which outlives
  // the loop.
  const ManifestCheck check{options.verify_manifest ? &d->manifest : nullptr, options.digest};
  for (std::size_t i = 0; i < kTableFiles.size(); ++i) {
    // A skipped file leaves its block null, which the accessors of TableData report when a routine
    // asks for it.
    if (!wanted(i, options)) continue;
    const std::filesystem::path file = folder / kTableFiles[i].name;
    try {
      records::TextInput in = open_table_file(file, kTableFiles[i], check);
      parse_into(i, in, *d);
    } catch (const records::InputError& e) {
      throw TableError(file, e.line(), e.rule(), e.what());
    }
  }
  return TableSet(std::move(d));
}

TableFolderCheck check_table_files(const std::filesystem::path& folder,
                                   const TableOptions& options) {
  using namespace detail;
  TableFolderCheck out;
  out.manifest = TableManifest::read(folder);
  const TableManifest& manifest = out.manifest;
  // Parsed tables are kept here between iterations because later files depend on CMaxf.txt; they
  // are dropped on return.
  TableData scratch;
  for (std::size_t i = 0; i < kTableFiles.size(); ++i) {
    const std::string name(kTableFiles[i].name);
    const std::filesystem::path file = folder / name;
    TableFileCheck c{name, TableFileState::ok, "", ""};
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone counts as present and
    // ends up as broken, not missing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
      c.state = TableFileState::missing;
    } else if (i == kCMaxfLow && !scratch.cmax) {
      c.state = TableFileState::not_checked;
      c.message = name + " is read with the dimensions of CMaxf.txt, which did not load";
    } else {
      try {
        std::string bytes = read_bounded_file(file.string(), kTableFiles[i].max_bytes);
        if (options.digest != nullptr) {
          c.sha256 = options.digest(bytes);
          const auto want = manifest.sha256.find(name);
          if (options.verify_manifest && want != manifest.sha256.end() &&
              want->second != c.sha256) {
            c.state = TableFileState::changed;
            c.message = mismatch_message(file.string(), c.sha256, want->second);
          }
        }
        // A changed file is parsed too: CMaxfLow.txt is read with its dimensions.
        records::TextInput in = records::TextInput::from_text(file.string(), std::move(bytes),
                                                              records::OnFailure::throw_error);
        // When CMaxf.txt did not load, an empty table gives this file somewhere to be parsed. It
        // is made only now, after the turn of CMaxfLow.txt, so that file is still reported as
        // not_checked.
        if (i == kCMaxflowNew && !scratch.cmax) scratch.cmax = std::make_unique<ThresholdTable>();
        parse_into(i, in, scratch);
        // Only a file that is still ok can become unlisted.
        if (c.state == TableFileState::ok && !manifest.sha256.contains(name)) {
          c.state = TableFileState::unlisted;
        }
      } catch (const records::InputError& e) {
        // A mismatch found earlier outranks a parse error: a changed file that also fails to parse
        // keeps its state and the checksum message.
        if (c.state != TableFileState::changed) {
          c.state = TableFileState::broken;
          c.message = e.what();
        }
        // parse_into makes the block before filling it, so a failed parse leaves a partly filled
        // table. Dropping it keeps CMaxfLow.txt from being read with wrong dimensions.
        if (i == kCMaxf) scratch.cmax.reset();
      }
    }
    out.files.push_back(std::move(c));
  }
  return out;
}

const std::filesystem::path& TableSet::folder() const noexcept {
  return data_->folder;
}
const TableOptions& TableSet::options() const noexcept {
  return data_->options;
}
const TableManifest& TableSet::manifest() const noexcept {
  return data_->manifest;
}

double TableSet::cmax_threshold(double cl, std::int64_t selector, double mu) const {
  try {
    return detail::cmax_threshold(data_->thresholds(), cl, selector, mu);
  } catch (const detail::ThresholdRangeError& e) {
    // The engine's range error is replaced by one that names the caller's own argument: the
    // selector for that kind, the confidence level otherwise.
    if (e.kind == detail::ThresholdRangeError::Kind::selector)
      throw InvalidMinWidth::selector(selector);
    throw InvalidConfidenceLevel::outside_table(cl);
  }
}

ValueStatus TableSet::y_vs_clf(double cl, double f) const {
  ValueStatus r{0, 0};
  try {
    r.value = detail::y_vs_clf(data_->deviation_relation(), cl, f, r.status);
  } catch (const detail::DeviationRangeError& e) {
    // Only range errors are translated; a logic_error for a table that was not loaded passes
    // through.
    throw InvalidArgument(std::to_string(e.value) + e.text);
  }
  return r;
}

ValueStatus TableSet::conf_lev(std::int64_t m, double x, double mu) const {
  ValueStatus r{0, 0};
  r.value = detail::conf_lev(data_->levels(), m, x, mu, r.status);
  return r;
}

ValueStatus TableSet::conf_lev_new(std::int64_t m, double x, double mu) const {
  ValueStatus r{0, 0};
  // The whole source is passed, not one table, so the routine can ask for the fine table, which is
  // null when switched off, or the coarse one.
  r.value = detail::conf_lev_new(*data_, m, x, mu, r.status);
  return r;
}

ValueStatus TableSet::cinf(double y, double f) const {
  ValueStatus r{0, 0};
  r.value = detail::cinf(data_->large_mean_levels(), y, f, r.status);
  return r;
}

}  // namespace uplim
