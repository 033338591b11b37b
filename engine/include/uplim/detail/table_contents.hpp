// The contents of the table files as the engine holds them: one plain
// struct per table, filled by its loader (tables/) and read by the table
// routines and the limit search. The core's TableSet holds one of each; the
// faithful layer's storage blocks are these structs under their old names
// (uplim/faithful/table_storage.hpp, in the faithful layer).
//
// Layout. Every array keeps the indices of the tables it holds and is sized
// one larger where those start at 1, so element 0 of such a dimension is
// unused. Multi-dimensional arrays are nested C arrays whose FIRST table
// index varies fastest, so the subscripts appear in reverse order:
//
//     table element (k, j, b)  ->  array[b][j][k]
//
// For example ThresholdTable::cmaxtab[b][j][k] is the threshold at CL point
// k, Ifmin column j and mean block b, and LevelTable::xtab[i][k][m] is
// xtab(m, k, i).
#pragma once

#include <cstdint>

namespace uplim::detail {

/// The CMax threshold tables of "CMaxf.txt" and "CMaxflowNew.txt".
struct ThresholdTable {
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

/// The relation of "y_vs_CLf.txt".
struct DeviationRelation {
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

/// The coarse confidence-level table of "CLtable.txt".
struct LevelTable {
  double cllev[23];           ///< cllev[k], k = 1..22, strictly increasing
  double mutab[42];           ///< mutab[i] = e^((i-1)/10), i = 1..41
  double xtab[42][23][51];    ///< xtab[i][k][m] = xtab(m, k, i), m = 0..50
  std::int64_t nlev[42][51];  ///< nlev[i][m] = nlev(m, i), at most 22
  double head1[71];           ///< first line of the file, not used
  double head2[71];           ///< second line of the file, not used
  double lnmutab[42];         ///< ln mutab[i]
};

/// The fine confidence-level table of "CLtableNew.txt"; every value is the
/// single-precision reading of the file widened to double.
struct FineLevelTable {
  double cllev[45];          ///< cllev[k], k = 1..44, strictly increasing
  double mutab[52];          ///< mutab[i] = e^((i-1)/20), i = 1..51
  double xtab[52][45][6];    ///< xtab[i][k][m] = xtab(m, k, i), m = 0..5
  std::int64_t nlev[52][6];  ///< nlev[i][m] = nlev(m, i), at most 44
  double lnmutab[52];        ///< ln mutab[i]
};

/// The large-mean level table of "ymintable.txt".
struct LargeMeanLevelTable {
  std::int64_t nf;  ///< f rows, 2..100
  std::int64_t ny;  ///< deviation columns, 2..2000
  double ylow;
  double yhigh;            ///< above ylow
  double ystep;            ///< (yhigh - ylow) / ny
  double rnf;              ///< nf as a double
  double ctab[101][2001];  ///< ctab[i][j] = level at Y = ylow + j ystep, f = i / nf
};

/// The table of "CMaxfLow.txt": low[b][j][k] = threshold at CL point k,
/// Ifmin column j and mean block b (b = 1..730; blocks 1..722 always loaded).
using LowThresholdTable = double[731][8][41];

}  // namespace uplim::detail
