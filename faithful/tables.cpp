// The faithful table routines: CMaxinf, y_vs_CLf, ConfLev, ConfLevNew, Cinf
// and their switches over the process-wide storage blocks, loaded from the
// working directory on first use. The computations are the core's.
#include "uplim/faithful/tables.hpp"

#include <cstring>
#include <memory>
#include <string_view>

#include "faithful_support.hpp"
#include "numerics/numerics_core.hpp"
#include "tables/load_checks.hpp"
#include "tables/table_folder.hpp"
#include "uplim/faithful/stop.hpp"
#include "uplim/faithful/table_storage.hpp"

namespace uplim {
namespace detail {
namespace {

// The result is a view into `record`, so the string must outlive it; the callers below keep theirs
// in a local for that reason. Trailing newlines and leading blanks go, blanks at the end stay: "
// 7 x \n" gives "7 x ".
std::string_view trimmed_line(const std::string& record) {
  std::string_view line(record);
  while (!line.empty() && (line.back() == '\n')) line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line;
}

// Runs a load from the working directory; a broken file ends the program with
// its diagnostic, as a TextInput of the faithful layer does.
template <class Load>
void load_or_stop(Load load) {
  // Only InputError becomes a program stop here; an exception of another type passes through to
  // the caller of the load.
  try {
    load();
  } catch (const records::InputError& e) {
    stop_program(failure_exit_status, e.what());
  }
}

// What a load compares its files with: MANIFEST.txt of the working directory,
// read once for the files of the load, unless UseManifestCheck(false).
class WorkingManifest {
 public:
  // With the check off no manifest is read, and `open` then passes a null manifest instead of the
  // empty `manifest_`.
  WorkingManifest() {
    if (manifest_check_state.enabled) manifest_ = read_manifest("");
  }
  // The table file in the working directory, ready for its loader.
  records::TextInput open(const TableFileLayout& layout) const {
    const ManifestCheck check{manifest_check_state.enabled ? &manifest_ : nullptr,
                              manifest_check_state.digest};
    return open_table_file(std::string(layout.name), layout, check);
  }

 private:
  ManifestContents manifest_;
};

// All files are read into heap copies, and the shared blocks are overwritten only after the last
// one has loaded, so a load that fails halfway leaves `cmaxinfcom` and `table2` as they were. The
// loaders add to the same `com`, one after the other.
void load_thresholds() {
  auto& sw = cmaxinf_switches;
  sw.first = false;
  ReloadIfAbandoned reload(sw.first);
  auto com = std::make_unique<CMaxInfCom>();
  // make_unique zeroes the array, so with `usetable2` off the copy at the end fills `table2` with
  // zeros rather than leaving older values in it.
  auto low = std::make_unique<double[][8][41]>(731);
  load_or_stop([&] {
    const WorkingManifest files;
    {
      auto in = files.open(kCMaxfFile);
      load_cmaxf(in, *com);
    }
    if (sw.usetable2) {
      auto in = files.open(kCMaxfLowFile);
      load_cmaxflow(in, *com, low.get());
    }
    if (sw.usetable3) {
      auto in = files.open(kCMaxflowNewFile);
      load_cmaxflownew(in, *com);
    }
  });
  cmaxinfcom = *com;
  // The size has to come from `table2`, a true array of 731 * 8 * 41 = 239768 doubles; `low` is
  // only a pointer to its first row.
  std::memcpy(table2, low.get(), sizeof table2);
}

// Loads one table file of the working directory into `block`.
template <class Block, class Loader>
void load_one(const TableFileLayout& layout, Block& block, Loader loader) {
  // The loader fills the caller's private block; publishing it to the shared storage is left to
  // the caller, after this returns.
  load_or_stop([&] {
    auto in = WorkingManifest().open(layout);
    loader(in, block);
  });
}

void load_deviation_relation() {
  y_vs_clf_state.first = false;
  ReloadIfAbandoned reload(y_vs_clf_state.first);
  auto c = std::make_unique<YvsClfCom>();
  load_one(kYvsClfFile, *c, load_y_vs_clf);
  y_vs_clfcom = *c;
  // Single-precision copy of the table, indexed from 1. Only rows 1 to `nf` are written, and
  // `y_vs_clf_table4` has room for `nf` up to 100.
  for (std::int64_t i = 1; i <= c->nf; ++i) {
    for (std::int64_t j = 1; j <= 425; ++j)
      y_vs_clf_table4[i][j] = static_cast<float>(c->ytab[i][j]);
  }
}

void load_levels() {
  conflev_state.first = false;
  ReloadIfAbandoned reload(conflev_state.first);
  auto t = std::make_unique<ClTab>();
  load_one(kCLtableFile, *t, load_cltable);
  cltab = *t;
}

// With `usenew` off no file is opened, and both `cltabnew` and its single-precision copy `xcl4`
// are overwritten with zeros.
void load_fine_levels() {
  auto& st = conflevnew_state;
  st.first = false;
  ReloadIfAbandoned reload(st.first);
  auto t = std::make_unique<ClTabNew>();  // all zero: the block of a table not in use
  if (st.usenew) load_one(kCLtableNewFile, *t, load_cltablenew);
  cltabnew = *t;
  for (int i = 0; i < 52; ++i) {
    for (int k = 0; k < 45; ++k) {
      for (int m = 0; m < 6; ++m) xcl4[i][k][m] = static_cast<float>(t->xtab[i][k][m]);
    }
  }
}

void load_large_mean_levels() {
  cinf_state.first = false;
  ReloadIfAbandoned reload(cinf_state.first);
  auto c = std::make_unique<CinfCom>();
  load_one(kYmintableFile, *c, load_ymintable);
  cinfcom = *c;
  // Both bounds come from the loaded file; `cinf_table4` holds `nf` up to 100 and `ny` up to 2000.
  // Entries beyond them keep their earlier values.
  for (std::int64_t i = 1; i <= c->nf; ++i) {
    for (std::int64_t j = 1; j <= c->ny; ++j) cinf_table4[i][j] = static_cast<float>(c->ctab[i][j]);
  }
}

// The object has no data of its own: the tables and their `first` flags are process-wide, which is
// why const methods can load. Each accessor tests its flag on every call, so setting a flag again
// forces a reload at the next use. The results refer to the shared blocks, so a reload changes
// what an earlier result shows.
class FaithfulTables final : public TableSource {
 public:
  ThresholdView thresholds() const override {
    if (cmaxinf_switches.first) load_thresholds();
    return {&cmaxinfcom, table2, cmaxinf_switches.usetable2, cmaxinf_switches.usetable3};
  }
  const YvsClfCom& deviation_relation() const override {
    if (y_vs_clf_state.first) load_deviation_relation();
    return y_vs_clfcom;
  }
  const ClTab& levels() const override {
    if (conflev_state.first) load_levels();
    return cltab;
  }
  const ClTabNew* fine_levels() const override {
    if (conflevnew_state.first) load_fine_levels();
    // Null tells the core that the fine table is not in use; the zeroed block is never handed out.
    return conflevnew_state.usenew ? &cltabnew : nullptr;
  }
  const CinfCom& large_mean_levels() const override {
    if (cinf_state.first) load_large_mean_levels();
    return cinfcom;
  }
};

class Printer final : public Warnings {
 public:
  void gamdis_illegal(double x, double a) override { print_gamdis_illegal(x, a); }
  void gamdis_no_convergence(double x, double a) override { print_gamdis_no_convergence(x, a); }
  void dgausn_out_of_range(double p) override { print_dgausn_out_of_range(p); }
  // A failure of any other kind prints nothing.
  void root_failure(RootFailure failure) override {
    if (failure == RootFailure::same_sign) rzero_same_sign_message();
    if (failure == RootFailure::too_many_calls) rzero_too_many_calls_message();
  }
  void estimate_refused(std::int64_t status) override {
    records::TextOutput::standard_output().write_list({"y_vs_CLf returned with status", status});
  }
  void objective_evaluated(const ObjectiveTrace& t) override { print_objective_trace(t); }
};

}  // namespace

// Constructing the source reads no file; each table waits for the first call of its accessor.
const TableSource& faithful_tables() {
  static const FaithfulTables tables;
  return tables;
}

Warnings* faithful_printer() {
  static Printer printer;
  return &printer;
}

// The message goes out twice: as a full record on standard output, then without its leading blanks
// and newline to the stop.
void stop_with_list(std::initializer_list<records::Value> values) {
  records::TextOutput::standard_output().write_list(values);
  const std::string line = records::list_record(values);
  stop_after_message(argument_exit_status, trimmed_line(line));
}

void stop_with_format(const records::Format& format, std::initializer_list<records::Value> values) {
  records::TextOutput::standard_output().write(format, values);
  const std::string line = records::format_record(format, values);
  stop_after_message(argument_exit_status, trimmed_line(line));
}

// The selector branch relies on `stop_with_format` not returning, or the CL message would follow.
// Selector 9 is written in I9 as eight blanks and a 9, and the stop text then begins at the 9.
void stop_for(const ThresholdRangeError& e) {
  if (e.kind == ThresholdRangeError::Kind::selector) {
    static const records::Format message("(I9,' is outside the allowed range of Ifmin values')");
    stop_with_format(message, {static_cast<std::int64_t>(e.value)});
  }
  static const records::Format message("(F9.4,' is outside the allowed range of CL values')");
  stop_with_format(message, {e.value});
}

void stop_for(const DeviationRangeError& e) {
  stop_with_list({e.value, e.text});
}

}  // namespace detail

// The tables are fetched before the core looks at the arguments, so a first call reads the files
// even for a CL that is then refused.
double CMaxinf(const double& CL, const std::int64_t& If, const double& mu) {
  try {
    return detail::cmax_threshold(detail::faithful_tables().thresholds(), CL, If, mu);
  } catch (const detail::ThresholdRangeError& e) {
    detail::stop_for(e);
  }
}

// Marks the thresholds for reloading even when the flag does not change; the files are read at the
// next use, not here.
double UseNewCMax(const bool& flag) {
  cmaxinf_switches.usetable3 = flag;
  cmaxinf_switches.first = true;
  return 0;
}

double y_vs_CLf(const double& CL, const double& f, std::int64_t& status) {
  // The scope has to be open before the table is fetched and the core runs, so that their warnings
  // reach the printer.
  const detail::WarningsScope printing(detail::faithful_printer());
  try {
    return detail::y_vs_clf(detail::faithful_tables().deviation_relation(), CL, f, status);
  } catch (const detail::DeviationRangeError& e) {
    detail::stop_for(e);
  }
}

double ConfLev(const std::int64_t& m, const double& x, const double& mu, std::int64_t& status) {
  const detail::WarningsScope printing(detail::faithful_printer());
  return detail::conf_lev(detail::faithful_tables().levels(), m, x, mu, status);
}

// Passes the whole source instead of one table, so the core's own calls decide which tables are
// loaded.
double ConfLevNew(const std::int64_t& m, const double& x, const double& mu, std::int64_t& status) {
  const detail::WarningsScope printing(detail::faithful_printer());
  return detail::conf_lev_new(detail::faithful_tables(), m, x, mu, status);
}

double UseNewConfL(const bool& flag) {
  conflevnew_state.usenew = flag;
  conflevnew_state.first = true;
  return 0;
}

// Affects later loads only: no `first` flag is set, so tables already in memory stay as they are,
// unchecked against the new setting.
double UseManifestCheck(const bool& flag) {
  manifest_check_state.enabled = flag;
  return 0;
}

// Only the pointer is kept, and it goes along with every table file opened later, so the function
// must stay callable until the last load.
double UseManifestDigest(std::string (*digest)(std::string_view bytes)) {
  manifest_check_state.digest = digest;
  return 0;
}

double Cinf(const double& y, const double& f, std::int64_t& status) {
  return detail::cinf(detail::faithful_tables().large_mean_levels(), y, f, status);
}

// Does the work that depends on `m` and `mu` once; the filled `nodes` can then serve many values
// of x through EvaluateConfLev.
void PrepareConfLevNew(const std::int64_t& m, const double& mu, ConfLevNodes& nodes) {
  const detail::WarningsScope printing(detail::faithful_printer());
  detail::prepare_conf_lev_new(detail::faithful_tables(), m, mu, nodes);
}

void PrepareConfLev(const std::int64_t& m, const double& mu, ConfLevNodes& nodes) {
  const detail::WarningsScope printing(detail::faithful_printer());
  detail::prepare_conf_lev(detail::faithful_tables().levels(), m, mu, nodes);
}

// Needs `nodes` filled by one of the two Prepare functions first. It fetches no table and opens no
// warning scope.
double EvaluateConfLev(const ConfLevNodes& nodes, const double& x, std::int64_t& status) {
  return detail::evaluate_conf_lev(nodes, x, status);
}

}  // namespace uplim
