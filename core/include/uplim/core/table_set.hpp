// The seven tables of the method as one immutable value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uplim/core/errors.hpp"
#include "uplim/detail/table_manifest.hpp"

namespace uplim {

/// Groups of table files that a TableSet holds.
enum class TableParts : std::uint32_t {
  thresholds = 1,          ///< CMaxf.txt, CMaxfLow.txt, CMaxflowNew.txt (cmax_threshold)
  deviation_relation = 2,  ///< y_vs_CLf.txt (y_vs_clf)
  levels = 4,              ///< CLtable.txt (conf_lev)
  fine_levels = 8,         ///< CLtableNew.txt (conf_lev_new; only while fine_levels is on)
  large_mean_levels = 16,  ///< ymintable.txt (cinf)
  all = 31,
};
constexpr TableParts operator|(TableParts a, TableParts b) {
  return static_cast<TableParts>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool has_part(TableParts set, TableParts part) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(part)) != 0;
}

/// How a TableSet is loaded.
struct TableOptions {
  /// Use the fine low-mean threshold table CMaxflowNew.txt (the switch of UseNewCMax).
  bool fine_thresholds = true;
  /// Use the fine level table CLtableNew.txt (the switch of UseNewConfL).
  bool fine_levels = true;
  /// Compare every file that MANIFEST.txt lists with its SHA-256 there, when
  /// the folder has a manifest and `digest` is set. Without a digest the
  /// manifest is still read and its other rules hold (one line per file,
  /// the profile), but no file is hashed.
  bool verify_manifest = true;
  /// The SHA-256 function for verify_manifest; none by default (the core
  /// uses the standard library only). The uplim programs and the Python
  /// module pass uplim::sha256_hex.
  TableDigest digest = nullptr;
  /// Accept tables whose manifest says they are preliminary (a quick or
  /// scaled-down run of the generator); refused with PreliminaryTables
  /// otherwise. A folder without a manifest is not refused.
  bool allow_preliminary = false;
  /// The files to load; a routine whose files were not loaded throws std::logic_error.
  TableParts parts = TableParts::all;
};

/// What MANIFEST.txt of a table folder says about its tables (the fields of
/// detail::ManifestContents); present is false when the folder has none.
struct TableManifest : detail::ManifestContents {
  /// Reads folder/MANIFEST.txt (present == false when the folder has none),
  /// as every table load does. Throws TableError naming the file and line
  /// for a checksum line that is not "SHA256 (<file>) = <64 hex digits>", a
  /// file given two checksums, a scale that is not a positive number, or a
  /// manifest that is not a regular file of at most 1 MiB.
  ///
  ///     const auto m = uplim::TableManifest::read("data");
  ///     if (m.preliminary()) std::cerr << "quick tables\n";
  static TableManifest read(const std::filesystem::path& folder);
  /// The same from the manifest's text; `source` names it in errors.
  static TableManifest parse(std::string_view text, const std::string& source);

  /// Writes text() to folder/MANIFEST.txt as one complete file (a temporary
  /// file renamed into place). Throws files::OutputError naming the file.
  ///
  ///     auto m = uplim::TableManifest::read("tables");
  ///     m.sha256["CMaxf.txt"] = digest;
  ///     m.write("tables");
  void write(const std::filesystem::path& folder) const;
};

/// A value and the status code of the table routine that computed it (the
/// codes of the faithful routine of the same name).
struct ValueStatus {
  double value;
  std::int64_t status;
};

namespace detail {
struct TableData;
/// default_folder with the folder that the CMake package of an installation
/// names (empty in the build tree).
std::filesystem::path default_table_folder(const char* package_folder);
}  // namespace detail

// The installed CMake package defines UPLIM_PACKAGE_TABLES_DIR for the
// programs that link it: the tables installed beside the library.
#ifdef UPLIM_PACKAGE_TABLES_DIR
#define UPLIM_DETAIL_PACKAGE_TABLES_DIR UPLIM_PACKAGE_TABLES_DIR
#else
#define UPLIM_DETAIL_PACKAGE_TABLES_DIR ""
#endif

/// The seven tables, loaded from one folder with every check of the table
/// loaders. Immutable and cheap to copy (the tables are shared); one TableSet
/// may be used by any number of threads at once, and several TableSets with
/// different tables may live in one process.
///
///     const auto tables = uplim::TableSet::load_default();
///     double threshold = tables.cmax_threshold(0.9, 1, 3.0);
///     auto [level, status] = tables.conf_lev_new(0, 2.0, 3.0);
class TableSet {
 public:
  /// Loads the tables of `folder` (an empty path is the working directory).
  /// Throws TableError for a missing or broken file (or a file that is not a
  /// regular file, or larger than its layout can need), PreliminaryTables for
  /// preliminary tables unless allowed.
  static TableSet load(const std::filesystem::path& folder, TableOptions options = {});
  /// Loads the tables of default_folder().
  static TableSet load_default(TableOptions options = {}) {
    return load(default_folder(), options);
  }
  /// Where load_default looks: the folder named by the environment variable
  /// UPLIM_TABLES if it is set and not empty; else the tables installed with
  /// the library (<prefix>/share/uplim/tables, named by the CMake package, or
  /// found from the installation prefix the library was built for, or beside
  /// the running program as ../share/uplim/tables); else the data/ folder of
  /// the source tree the library was built from. Throws TableError if none of
  /// them holds CMaxf.txt.
  static std::filesystem::path default_folder() {
    return detail::default_table_folder(UPLIM_DETAIL_PACKAGE_TABLES_DIR);
  }

  /// The folder the tables came from.
  const std::filesystem::path& folder() const noexcept;
  const TableOptions& options() const noexcept;
  /// The manifest of the folder (present == false when it has none).
  const TableManifest& manifest() const noexcept;

  /// Threshold of CMax for confidence level cl, width selector 1..7 and total
  /// mean mu (CMaxinf). Throws InvalidConfidenceLevel for a cl outside the
  /// threshold table's grid and InvalidMinWidth for a selector outside its columns.
  double cmax_threshold(double cl, std::int64_t selector, double mu) const;
  /// The standardized deviation at which an interval of fraction f reaches
  /// level cl for large means, with the status codes of y_vs_CLf.
  ValueStatus y_vs_clf(double cl, double f) const;
  /// Confidence level of an interval with m events and expected count x at
  /// total mean mu, from CLtable.txt (ConfLev).
  ValueStatus conf_lev(std::int64_t m, double x, double mu) const;
  /// As conf_lev, from CLtableNew.txt for mu <= 12 and m <= 5 (ConfLevNew).
  ValueStatus conf_lev_new(std::int64_t m, double x, double mu) const;
  /// Large-mean confidence level of an interval of fraction f with
  /// standardized deviation y (Cinf).
  ValueStatus cinf(double y, double f) const;

  /// Internal: the loaded tables, for the other parts of the core.
  const detail::TableData& data() const noexcept { return *data_; }

 private:
  explicit TableSet(std::shared_ptr<const detail::TableData> data);
  std::shared_ptr<const detail::TableData> data_;
};

/// What check_table_files found for one table file.
enum class TableFileState {
  ok,           ///< loads with every check, and matches its manifest line
  unlisted,     ///< loads, but the manifest gives no checksum for it
  missing,      ///< not in the folder
  changed,      ///< does not match the SHA-256 of its manifest line
  broken,       ///< cannot be read, or breaks a rule of its table (message says which)
  not_checked,  ///< needs a file that is missing or broken (CMaxfLow.txt needs CMaxf.txt)
};

struct TableFileCheck {
  std::string file;  ///< "CMaxf.txt"
  TableFileState state;
  std::string message;  ///< the diagnostic of a load (empty for ok and unlisted)
  std::string sha256;   ///< the file's digest, when it was computed
};

/// The manifest of a table folder and what check_table_files found for each
/// of its seven files, in the order of their loads.
struct TableFolderCheck {
  TableManifest manifest;
  std::vector<TableFileCheck> files;
};

/// Checks each of the seven table files of `folder` with every check of a
/// load (read as a load reads it, compared with its manifest line through
/// options.digest, every rule of its table), one by one, without stopping at
/// the first that fails; `uplim tables verify` reports them. Throws TableError
/// for a manifest that cannot be read.
///
///     uplim::TableOptions options;
///     options.digest = uplim::sha256_hex;
///     for (const auto& c : uplim::check_table_files("data", options).files)
///       if (c.state != uplim::TableFileState::ok) std::cerr << c.file << '\n';
TableFolderCheck check_table_files(const std::filesystem::path& folder,
                                   const TableOptions& options);

}  // namespace uplim
