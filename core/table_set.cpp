// TableSet: the seven tables loaded from one folder into blocks of their own,
// shared read-only by every copy of the set.
#include "uplim/core/table_set.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "core/table_data_impl.hpp"
#include "uplim/faithful/records.hpp"

#ifndef UPLIM_INSTALLED_TABLES_DIR
#define UPLIM_INSTALLED_TABLES_DIR ""
#endif
#ifndef UPLIM_SOURCE_TABLES_DIR
#define UPLIM_SOURCE_TABLES_DIR ""
#endif

namespace uplim {
namespace detail {

namespace {

// Tests for CMaxf.txt alone, so a folder with only some of the tables passes here. The error_code
// overload makes an unreadable path count as false instead of throwing.
bool holds_tables(const std::filesystem::path& folder) {
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_regular_file(folder / "CMaxf.txt", ec);
}

std::filesystem::path running_program_folder() {
  std::error_code ec;
  // This link is provided by Linux; where it can't be read, the result is an empty path.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

std::string trim(std::string s) {
  // Text made only of blanks gives npos and returns an empty string. Including the carriage return
  // lets lines with Windows endings parse alike.
  const auto b = s.find_first_not_of(" \t\r");
  const auto e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

TableManifest read_manifest(const std::filesystem::path& folder) {
  TableManifest m;
  std::ifstream in(folder / "MANIFEST.txt");
  // A set without a manifest is still usable, so this is no error; present tells the caller which
  // case it was.
  if (!in) return m;
  m.present = true;
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The 18 is the length of the prefix, and the 8s below are too.
    if (line.rfind("generator version:", 0) == 0) {
      m.generator_version = trim(line.substr(18));
    } else if (line.rfind("profile:", 0) == 0) {
      std::string p = trim(line.substr(8));
      // Keeps the text before the first comma: "profile: a, b" gives "a". Without a comma, find
      // returns npos and the whole text is kept.
      m.profile = trim(p.substr(0, p.find(',')));
    } else if (line.rfind("SHA256 (", 0) == 0) {
      const auto close = line.find(") = ");
      if (close != std::string::npos) {
        // In "SHA256 (CMaxf.txt) = ab12" close is 17, so the name is the 9 characters from 8 and
        // the hash starts at 21. A repeated name keeps its last hash.
        m.sha256[line.substr(8, close - 8)] = trim(line.substr(close + 4));
      }
    }
  }
  return m;
}

// Runs one loader on folder/name, turning its failure into a TableError.
template <class Load>
void load_file(const std::filesystem::path& folder, const char* name, Load load) {
  const std::filesystem::path file = folder / name;
  try {
    load(file.string());
  } catch (const records::InputError& e) {
    // Keeps the loader's line and rule and adds the full path. Other exceptions pass through
    // unchanged.
    throw TableError(file, e.line(), e.rule(), e.what());
  }
}

}  // namespace

std::filesystem::path default_table_folder(const char* package_folder) {
  // A folder from the environment wins over the candidates and is returned without holds_tables.
  // An empty variable counts as unset.
  if (const char* env = std::getenv("UPLIM_TABLES"); env != nullptr && *env != '\0') {
    return env;
  }
  // Listed in order of preference, as the first folder that passes is taken. package_folder must
  // not be null, because a path is built from it.
  const std::filesystem::path candidates[] = {
      package_folder, UPLIM_INSTALLED_TABLES_DIR,
      running_program_folder() / ".." / "share" / "uplim" / "tables", UPLIM_SOURCE_TABLES_DIR};
  for (const auto& folder : candidates) {
    // Normalizing removes the ".." step: /usr/bin/../share/uplim/tables becomes
    // /usr/share/uplim/tables.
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
  // Filled through a non-const pointer and handed over as pointer to const at the end. If a loader
  // throws, the partly filled block is freed and no set exists.
  auto d = std::make_shared<detail::TableData>();
  d->folder = folder;
  d->options = options;
  d->manifest = detail::read_manifest(folder);
  const TableParts parts = options.parts;
  if (has_part(parts, TableParts::thresholds)) {
    d->cmax = std::make_unique<CMaxInfCom>();
    // The first index runs from 0 to 730; make_unique sets the entries to zero before the loader
    // runs.
    d->low = std::make_unique<double[][8][41]>(731);
    detail::load_file(folder, "CMaxf.txt",
                      [&](const std::string& f) { detail::load_cmaxf(f, *d->cmax); });
    detail::load_file(folder, "CMaxfLow.txt", [&](const std::string& f) {
      detail::load_cmaxflow(f, *d->cmax, d->low.get());
    });
    // Adds to the cmax block already filled above. Without the thresholds part, this option loads
    // nothing.
    if (options.fine_thresholds) {
      detail::load_file(folder, "CMaxflowNew.txt",
                        [&](const std::string& f) { detail::load_cmaxflownew(f, *d->cmax); });
    }
  }
  if (has_part(parts, TableParts::deviation_relation)) {
    d->deviation = std::make_unique<YvsClfCom>();
    detail::load_file(folder, "y_vs_CLf.txt",
                      [&](const std::string& f) { detail::load_y_vs_clf(f, *d->deviation); });
  }
  if (has_part(parts, TableParts::levels)) {
    d->coarse = std::make_unique<ClTab>();
    detail::load_file(folder, "CLtable.txt",
                      [&](const std::string& f) { detail::load_cltable(f, *d->coarse); });
  }
  // Needs both the part and the option. With the option on and the part left out, loading
  // succeeds, but TableData::fine_levels throws later.
  if (has_part(parts, TableParts::fine_levels) && options.fine_levels) {
    d->fine = std::make_unique<ClTabNew>();
    detail::load_file(folder, "CLtableNew.txt",
                      [&](const std::string& f) { detail::load_cltablenew(f, *d->fine); });
  }
  if (has_part(parts, TableParts::large_mean_levels)) {
    d->large = std::make_unique<CinfCom>();
    detail::load_file(folder, "ymintable.txt",
                      [&](const std::string& f) { detail::load_ymintable(f, *d->large); });
  }
  return TableSet(std::move(d));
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
  // Turns the internal range error into the public exception for the argument at fault. A
  // logic_error for thresholds that were not loaded passes through.
  try {
    return detail::cmax_threshold(data_->thresholds(), cl, selector, mu);
  } catch (const detail::ThresholdRangeError& e) {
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
    // The message is the refused value followed directly by the text of the error.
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
  // Passes the whole data as a TableSource, not one block, so the computation can ask for the
  // tables itself; conf_lev above gets only the coarse block.
  r.value = detail::conf_lev_new(*data_, m, x, mu, r.status);
  return r;
}

ValueStatus TableSet::cinf(double y, double f) const {
  ValueStatus r{0, 0};
  r.value = detail::cinf(data_->large_mean_levels(), y, f, r.status);
  return r;
}

}  // namespace uplim
