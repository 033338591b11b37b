// Process-wide storage of the table routines: the blocks filled by the loads
// of CMaxinf, y_vs_CLf, ConfLev, ConfLevNew and Cinf, their switches and their
// single-precision staging arrays. The blocks are the engine's tables
// (uplim/detail/table_contents.hpp, which describes their layout) under the
// names of the original storage blocks: cmaxinfcom.cmaxtab[b][j][k] is the
// threshold at CL point k, Ifmin column j and mean block b.
//
// Everything here is static storage, zero at program start (the switches
// start at their documented values), written only by the loads and the two
// switch operations. A load reads its files into memory of its own and copies
// them here once they passed every check, so a broken file leaves a block as
// it was; the block of a table that a switch leaves out (CLtableNew.txt with
// UseNewConfL(false), the fine part of cmaxinfcom with UseNewCMax(false)) is
// zero after the load. The computations read the blocks. Callers and tests
// may read them; writing to them bypasses the load checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uplim/detail/table_contents.hpp"
#include "uplim/detail/table_grids.hpp"

namespace uplim {

/// The CMax threshold tables of "CMaxf.txt" and "CMaxflowNew.txt".
using CMaxInfCom = detail::ThresholdTable;
extern CMaxInfCom cmaxinfcom;

/// Switches of CMaxinf. usetable3 is set only by UseNewCMax; usetable2 is
/// changed by no operation of the library.
struct CMaxinfSwitches {
  bool first = true;      ///< load all tables at the next call
  bool usetable3 = true;  ///< read and use CMaxflowNew.txt
  bool usetable2 = true;  ///< read and use CMaxfLow.txt
  static constexpr double mucut3 = detail::fine_threshold_top_mean;
  static constexpr double mucut = detail::low_threshold_top_mean;
};
extern CMaxinfSwitches cmaxinf_switches;

/// The table of "CMaxfLow.txt": table2[b][j][k] = threshold at CL point k,
/// Ifmin column j and mean block b (b = 1..730; blocks 1..722 always loaded).
extern double table2[731][8][41];

/// The relation of "y_vs_CLf.txt".
using YvsClfCom = detail::DeviationRelation;
extern YvsClfCom y_vs_clfcom;

/// Persistent state of y_vs_CLf.
struct YvsClfState {
  bool first = true;
  static constexpr double ctop = detail::deviation_top_cl;
  static constexpr double cbot = detail::deviation_bottom_cl;
  static constexpr double f0 = detail::deviation_lowest_f;
  static constexpr double f0a = detail::deviation_power_law_f;
};
extern YvsClfState y_vs_clf_state;
/// The table values of "y_vs_CLf.txt" as read in single precision:
/// y_vs_clf_table4[i][j] holds value j of row group i.
extern float y_vs_clf_table4[101][426];

/// The coarse confidence-level table of "CLtable.txt".
using ClTab = detail::LevelTable;
extern ClTab cltab;

/// Persistent state of ConfLev.
struct ConfLevState {
  bool first = true;
};
extern ConfLevState conflev_state;

/// The fine confidence-level table of "CLtableNew.txt".
using ClTabNew = detail::FineLevelTable;
extern ClTabNew cltabnew;

/// Persistent state of ConfLevNew.
struct ConfLevNewState {
  bool usenew = true;  ///< the fine table is in use; set by UseNewConfL
  bool first = true;   ///< the next ConfLevNew call is a first call
};
extern ConfLevNewState conflevnew_state;
/// The x values of "CLtableNew.txt" as read: xcl4[i][k][m] = xcl4(m, k, i).
extern float xcl4[52][45][6];

/// The large-mean level table of "ymintable.txt".
using CinfCom = detail::LargeMeanLevelTable;
extern CinfCom cinfcom;

/// Persistent state of Cinf.
struct CinfState {
  bool first = true;
  static constexpr double f0 = detail::large_mean_power_law_f;
};
extern CinfState cinf_state;
/// The levels of "ymintable.txt" as read: cinf_table4[i][j].
extern float cinf_table4[101][2001];

/// Whether the loaders check each table file against MANIFEST.txt in the
/// working directory (set by UseManifestCheck), and the SHA-256 function they
/// compare with (set by UseManifestDigest; none at program start).
struct ManifestCheckState {
  bool enabled = true;
  std::string (*digest)(std::string_view bytes) = nullptr;
};
extern ManifestCheckState manifest_check_state;

}  // namespace uplim
