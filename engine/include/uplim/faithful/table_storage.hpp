// Process-wide storage of the table routines: the blocks filled by the loads
// of CMaxinf, y_vs_CLf, ConfLev, ConfLevNew and Cinf, their switches and their
// single-precision staging arrays.
//
// Layout. Every array keeps the indices of the tables it holds and is sized
// one larger where those start at 1, so element 0 of such a dimension is
// unused. Multi-dimensional arrays are nested C arrays whose FIRST table
// index varies fastest, so the subscripts appear in reverse order:
//
//     table element (k, j, b)  ->  array[b][j][k]
//
// For example cmaxinfcom.cmaxtab[b][j][k] is the threshold at CL point k,
// Ifmin column j and mean block b, and cltab.xtab[i][k][m] is xtab(m, k, i).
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

namespace uplim {

/// The CMax threshold tables of "CMaxf.txt" and "CMaxflowNew.txt".
struct CMaxInfCom {
  std::int64_t ncl;           ///< CL grid points of CMaxf.txt and CMaxfLow.txt, 2..40
  std::int64_t nif;           ///< Ifmin columns, 1..7
  double clval[41];           ///< clval[k], k = 1..ncl: CL = 0.795 + 0.005 k
  double ifval[8];            ///< ifval[j], j = 1..nif; read, used by no computation
  double mutab[51];           ///< mutab[b]: mean of block b, ascending
  double cmaxtab[51][8][41];  ///< cmaxtab[b][j][k] = threshold (k, j, b)
  std::int64_t nmu;           ///< number of regular blocks
  std::int64_t ihalf;         ///< nmu / 2
  std::int64_t iquart;        ///< ihalf / 2
  std::int64_t i3quart;       ///< (3 nmu) / 4
  double lnmutab[51];         ///< ln mutab[b]
  double cmaxa[8][41];        ///< cmaxa[j][k] = A(k, j) of A + B / sqrt(mu)
  double cmaxb[8][41];        ///< cmaxb[j][k] = B(k, j)
  double clnew[81];           ///< clnew[k], k = 1..80: CL = 0.7975 + 0.0025 k
  std::int64_t nmunew;        ///< rows read from CMaxflowNew.txt
  double munew[841];          ///< munew[n]: mean of row n, mu = (n + 127) / 80
  double cmaxnew[841][81];    ///< cmaxnew[n][k] = threshold (k, n)
};
extern CMaxInfCom cmaxinfcom;

/// Switches of CMaxinf. usetable3 is set only by UseNewCMax; usetable2 is
/// changed by no operation of the library.
struct CMaxinfSwitches {
  bool first = true;                      ///< load all tables at the next call
  bool usetable3 = true;                  ///< read and use CMaxflowNew.txt
  bool usetable2 = true;                  ///< read and use CMaxfLow.txt
  static constexpr double mucut3 = 12.0;  ///< highest mean of CMaxflowNew.txt
  static constexpr double mucut = 54.5;   ///< highest mean of CMaxfLow.txt
};
extern CMaxinfSwitches cmaxinf_switches;

/// The table of "CMaxfLow.txt": table2[b][j][k] = threshold at CL point k,
/// Ifmin column j and mean block b (b = 1..730; blocks 1..722 always loaded).
extern double table2[731][8][41];

/// The relation of "y_vs_CLf.txt".
struct YvsClfCom {
  double hdr1;
  double hdr2;
  std::int64_t hdr3;
  std::int64_t nf;  ///< N, the number of f rows, 2..100
  std::int64_t hdr5;
  std::int64_t hdr6;
  double rnf;             ///< N as a double
  double ytab[101][426];  ///< ytab[i][k] = Y at clgrid[k] and f = i / N
  double clgrid[426];     ///< the CL grid, built at load
};
extern YvsClfCom y_vs_clfcom;

/// Persistent state of y_vs_CLf.
struct YvsClfState {
  bool first = true;
  static constexpr double ctop = 0.9999;  ///< highest CL served
  static constexpr double cbot = 0.8;     ///< lowest CL of the grid
  static constexpr double f0 = 0.01;      ///< lowest f served by the table
  static constexpr double f0a = 0.1;      ///< second target of the power law
};
extern YvsClfState y_vs_clf_state;
/// The table values of "y_vs_CLf.txt" as read in single precision:
/// y_vs_clf_table4[i][j] holds value j of row group i.
extern float y_vs_clf_table4[101][426];

/// The coarse confidence-level table of "CLtable.txt".
struct ClTab {
  double cllev[23];           ///< cllev[k], k = 1..22, strictly increasing
  double mutab[42];           ///< mutab[i] = e^((i-1)/10), i = 1..41
  double xtab[42][23][51];    ///< xtab[i][k][m] = xtab(m, k, i), m = 0..50
  std::int64_t nlev[42][51];  ///< nlev[i][m] = nlev(m, i), at most 22
  double head1[71];           ///< first line of the file, not used
  double head2[71];           ///< second line of the file, not used
  double lnmutab[42];         ///< ln mutab[i]
};
extern ClTab cltab;

/// Persistent state of ConfLev.
struct ConfLevState {
  bool first = true;
};
extern ConfLevState conflev_state;

/// The fine confidence-level table of "CLtableNew.txt"; every value is the
/// single-precision reading of the file widened to double.
struct ClTabNew {
  double cllev[45];          ///< cllev[k], k = 1..44, strictly increasing
  double mutab[52];          ///< mutab[i] = e^((i-1)/20), i = 1..51
  double xtab[52][45][6];    ///< xtab[i][k][m] = xtab(m, k, i), m = 0..5
  std::int64_t nlev[52][6];  ///< nlev[i][m] = nlev(m, i), at most 44
  double lnmutab[52];        ///< ln mutab[i]
};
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
struct CinfCom {
  std::int64_t nf;  ///< f rows, 2..100
  std::int64_t ny;  ///< deviation columns, 2..2000
  double ylow;
  double yhigh;            ///< above ylow
  double ystep;            ///< (yhigh - ylow) / ny
  double rnf;              ///< nf as a double
  double ctab[101][2001];  ///< ctab[i][j] = level at Y = ylow + j ystep, f = i / nf
};
extern CinfCom cinfcom;

/// Persistent state of Cinf.
struct CinfState {
  bool first = true;
  static constexpr double f0 = 0.01;  ///< base of the power-law extension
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
