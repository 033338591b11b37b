// Writers of small or full-size table files for tests and benchmarks.
//
// Each of the seven table files has a description struct whose fields give
// its dimensions and, as callables, the values it holds; the defaults are
// simple known functions that a test can recompute by hand, chosen to look
// like real tables where that costs nothing:
//
//   CMaxf.txt        threshold = CL + 0.0001 (j - 1) + 0.002 ln mu, A + B / sqrt(mu)
//                    with A = CL + 0.0001 (j - 1) + 0.02 and B = -0.1
//   CMaxfLow.txt     threshold = CL + 0.0001 (j - 1) + 0.0004 mu (exact at 5 decimals)
//   CMaxflowNew.txt  threshold = CL + 0.0008 mu (exact at 5 decimals), row means
//                    (n + 127) / 80
//   y_vs_CLf.txt     Y of y = -Phi^-1(CL) (the inverse of the ymintable default)
//   CLtable.txt,     x(m, k, i) = mutab(i) cllev(k) / P(n > m), for the levels
//   CLtableNew.txt   below P(n > m) - 0.002 (P the Poisson tail at mutab(i))
//   ymintable.txt    level = Phi(-y), y from the transformed deviation
//
// Every description has lines() (the file's text, one string per line),
// write(dir) (the file under its own name in dir) and full() (production
// size). To break a rule, set a field to a broken value or give `edit`, which
// may change the lines before they are written. A test that needs the value
// a routine holds recomputes it with printed() (the decimal as written) or
// printed_single() (that decimal read in single precision).
//
// TempDir makes a fresh directory the working directory for its lifetime.
//
//     uplim::testing::TempDir dir;           // chdir into /tmp/uplim-tables-XXXXXX
//     uplim::testing::TableSet tables;       // small, valid tables of all seven kinds
//     tables.cmaxflownew.value = [](int k, double mu) { return 0.9; };
//     tables.write();                        // writes the seven files into dir
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "uplim/faithful/table_storage.hpp"

namespace uplim::testing {

using Lines = std::vector<std::string>;
/// Changes the lines of a file before it is written (to break a rule).
using LineEdit = std::function<void(Lines&)>;

// ---------------------------------------------------------------------------
// Fields and values

/// v in a field of w characters with d decimals, right-aligned (an F
/// descriptor). Throws std::invalid_argument if it does not fit.
inline std::string fixed_field(double v, int w, int d) {
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
  if (len < 0 || len > w)
    throw std::invalid_argument("value does not fit its field: " + std::string(buf));
  return buf;
}

/// v in a field of w characters, right-aligned (an I descriptor).
inline std::string int_field(long long v, int w) {
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, "%*lld", w, v);
  if (len < 0 || len > w)
    throw std::invalid_argument("integer does not fit its field: " + std::string(buf));
  return buf;
}

/// The double nearest to v as written in a field with d decimals.
inline double printed(double v, int w, int d) {
  return std::strtod(fixed_field(v, w, d).c_str(), nullptr);
}

/// The single-precision reading of v as written with d decimals, widened.
inline double printed_single(double v, int w, int d) {
  return static_cast<double>(std::strtof(fixed_field(v, w, d).c_str(), nullptr));
}

/// Appends `values` in fields of w.d, `per_line` to a line (format reversion).
inline void append_fixed(Lines& lines, const std::vector<double>& values, int per_line, int w,
                         int d) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    line += fixed_field(values[i], w, d);
    if ((i + 1) % per_line == 0 || i + 1 == values.size()) {
      lines.push_back(line);
      line.clear();
    }
  }
}

/// Writes `lines`, each ended by a line feed, to `path`.
inline void write_lines(const std::string& path, const Lines& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  for (const auto& l : lines) out << l << '\n';
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

/// Standard normal distribution function.
inline double normal_cdf(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

/// Standard normal quantile by bisection (accurate to about 1e-15; slow, for
/// writing fixtures only).
inline double normal_quantile(double p) {
  double lo = -40, hi = 40;
  for (int it = 0; it < 200 && hi - lo > 1e-15; ++it) {
    double mid = 0.5 * (lo + hi);
    (normal_cdf(mid) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

/// P(n > m) for a Poisson count n of mean mu, in long double.
inline double poisson_above(int m, double mu) {
  long double term = std::exp(-static_cast<long double>(mu)), sum = term;
  for (int j = 1; j <= m; ++j) {
    term *= static_cast<long double>(mu) / j;
    sum += term;
  }
  return static_cast<double>(1.0L - sum);
}

/// The deviation transform shared by y_vs_CLf.txt and ymintable.txt.
inline double transform_y(double y, double f) {
  double L = std::log(f);
  return y * (1 - 0.3 * L) - 1.7 * L;
}
inline double untransform_y(double Y, double f) {
  double L = std::log(f);
  return (Y + 1.7 * L) / (1 - 0.3 * L);
}

// ---------------------------------------------------------------------------
// Grids that the readers assume

/// CL of point k of the 40-point grid (CMaxf.txt, CMaxfLow.txt).
inline double clval_grid(int k) {
  return 0.795 + 0.005 * k;
}
/// CL of point k of the 80-point grid of CMaxflowNew.txt.
inline double clnew_grid(int k) {
  return 0.7975 + 0.0025 * k;
}
/// Mean of block b of CMaxfLow.txt.
inline double table2_mean(int b) {
  if (b <= 177) return (b + 63) / 40.0;
  if (b <= 297) return (b - 57) / 20.0;
  return (b - 177) / 10.0;
}
/// Mean of row n of CMaxflowNew.txt.
inline double cmaxnew_mean(int n) {
  return (n + 127) / 80.0;
}
/// CL of point k of the grid of y_vs_CLf.txt, computed as the reader does.
inline double y_vs_clf_grid(int k) {
  return k <= 175 ? k * 0.001 + 0.799 : k * 0.0001 + 0.9574;
}

/// Thresholds (and the large-mean coefficient A) are confidence levels, and
/// the loaders refuse one above 1: the simple functions of the descriptions
/// pass 1 at the highest CL points and are written as 1 there. Break the rule
/// with `edit`.
inline double threshold_value(double v) {
  return std::min(v, 1.0);
}

// ---------------------------------------------------------------------------
// CMaxf.txt

struct CMaxfFile {
  int ncl = 40;
  int nif = 7;
  std::function<double(int k)> cl = [](int k) { return clval_grid(k); };
  std::function<double(int j)> ifv = [](int j) { return 0.01 * (j - 1); };
  /// Means of the regular blocks, ascending.
  std::vector<double> means = {60, 100, 200, 500, 1000};
  /// Threshold at CL point k, column j and mean mu.
  std::function<double(int k, int j, double mu)> value = [](int k, int j, double mu) {
    return clval_grid(k) + 0.0001 * (j - 1) + 0.002 * std::log(mu);
  };
  bool large_mean_block = true;
  std::function<double(int k, int j)> coef_a = [](int k, int j) {
    return clval_grid(k) + 0.0001 * (j - 1) + 0.02;
  };
  std::function<double(int k, int j)> coef_b = [](int, int) { return -0.1; };
  LineEdit edit;

  /// 49 regular blocks from 54.5 up to about 5000 and the large-mean block.
  static CMaxfFile full() {
    CMaxfFile f;
    f.means.clear();
    for (int b = 0; b < 49; ++b)
      f.means.push_back(std::round(54.5 * std::pow(92.0, b / 48.0) * 1000) / 1000);
    return f;
  }
  /// Line of the mean of block b (1-based) when every block is complete.
  int mean_line(int b) const { return 3 + (b - 1) * (1 + nif * ((ncl + 9) / 10)); }

  Lines lines() const {
    Lines out{int_field(ncl, 4) + int_field(nif, 4)};
    std::vector<double> head;
    for (int k = 1; k <= ncl; ++k) head.push_back(cl(k));
    for (int j = 1; j <= nif; ++j) head.push_back(ifv(j));
    append_fixed(out, head, 47, 6, 3);
    for (double mu : means) {
      out.push_back(fixed_field(mu, 9, 3));
      for (int j = 1; j <= nif; ++j) {
        std::vector<double> col;
        for (int k = 1; k <= ncl; ++k) col.push_back(threshold_value(value(k, j, mu)));
        append_fixed(out, col, 10, 9, 5);
      }
    }
    if (large_mean_block) {
      out.push_back(fixed_field(0.0, 9, 3));
      std::vector<double> ab;
      for (int j = 1; j <= nif; ++j)
        for (int k = 1; k <= ncl; ++k) {
          ab.push_back(threshold_value(coef_a(k, j)));
          ab.push_back(coef_b(k, j));
        }
      append_fixed(out, ab, 10, 9, 5);
    }
    if (edit) edit(out);
    return out;
  }
  void write(const std::string& dir = ".") const { write_lines(dir + "/CMaxf.txt", lines()); }
};

// ---------------------------------------------------------------------------
// CMaxfLow.txt

struct CMaxfLowFile {
  int ncl = 40;  ///< must match CMaxf.txt
  int nif = 7;   ///< must match CMaxf.txt
  int blocks = 722;
  std::function<double(int b)> mean = [](int b) { return table2_mean(b); };
  std::function<double(int k, int j, double mu)> value = [](int k, int j, double mu) {
    return clval_grid(k) + 0.0001 * (j - 1) + 0.0004 * mu;
  };
  LineEdit edit;

  static CMaxfLowFile full() {
    CMaxfLowFile f;
    f.blocks = 730;
    return f;
  }
  int mean_line(int b) const { return 1 + (b - 1) * (1 + nif * ((ncl + 9) / 10)); }

  Lines lines() const {
    Lines out;
    for (int b = 1; b <= blocks; ++b) {
      double mu = mean(b);
      out.push_back(fixed_field(mu, 9, 3));
      for (int j = 1; j <= nif; ++j) {
        std::vector<double> col;
        for (int k = 1; k <= ncl; ++k) col.push_back(threshold_value(value(k, j, table2_mean(b))));
        append_fixed(out, col, 10, 9, 5);
      }
    }
    if (edit) edit(out);
    return out;
  }
  void write(const std::string& dir = ".") const { write_lines(dir + "/CMaxfLow.txt", lines()); }
};

// ---------------------------------------------------------------------------
// CMaxflowNew.txt

struct CMaxflowNewFile {
  int rows = 833;
  std::function<double(int k)> cl = [](int k) { return clnew_grid(k); };
  std::function<double(int n)> mean = [](int n) { return cmaxnew_mean(n); };
  /// Threshold at CL point k and mean mu (the file's value, before the
  /// reader sets point 1 of rows 2..112 to 0.8).
  std::function<double(int k, double mu)> value = [](int k, double mu) {
    return clnew_grid(k) + 0.0008 * mu;
  };
  LineEdit edit;

  static CMaxflowNewFile full() {
    CMaxflowNewFile f;
    f.rows = 840;
    return f;
  }
  int row_line(int n) const { return 9 + (n - 1) * 9; }

  Lines lines() const {
    Lines out;
    std::vector<double> head;
    for (int k = 1; k <= 80; ++k) head.push_back(cl(k));
    append_fixed(out, head, 10, 9, 5);
    for (int n = 1; n <= rows; ++n) {
      std::vector<double> row{mean(n)};
      for (int k = 1; k <= 80; ++k) row.push_back(threshold_value(value(k, cmaxnew_mean(n))));
      append_fixed(out, row, 10, 9, 5);
    }
    if (edit) edit(out);
    return out;
  }
  void write(const std::string& dir = ".") const { write_lines(dir + "/CMaxflowNew.txt", lines()); }
};

// ---------------------------------------------------------------------------
// y_vs_CLf.txt

struct YvsClfFile {
  int nf = 10;  ///< N, the number of f rows
  double hdr1 = 1.5, hdr2 = 2.25;
  int hdr3 = 3, hdr5 = 425, hdr6 = 123456;
  /// Y at CL grid point k (CL value cl) and fraction f = i / N.
  std::function<double(int k, double cl, double f)> value = [](int, double cl, double f) {
    return transform_y(-normal_quantile(cl), f);
  };
  LineEdit edit;

  static YvsClfFile full() {
    YvsClfFile f;
    f.nf = 100;
    return f;
  }
  int group_line(int i) const { return 2 + (i - 1) * 43; }

  Lines lines() const {
    Lines out{fixed_field(hdr1, 9, 5) + fixed_field(hdr2, 9, 5) + int_field(hdr3, 5) +
              int_field(nf, 5) + int_field(hdr5, 5) + int_field(hdr6, 9)};
    std::vector<double> q(426);
    for (int k = 1; k <= 425; ++k) q[k] = y_vs_clf_grid(k);
    for (int i = 1; i <= nf; ++i) {
      std::vector<double> group;
      for (int k = 1; k <= 425; ++k) group.push_back(value(k, q[k], double(i) / nf));
      append_fixed(out, group, 10, 9, 5);
    }
    if (edit) edit(out);
    return out;
  }
  void write(const std::string& dir = ".") const { write_lines(dir + "/y_vs_CLf.txt", lines()); }
};

// ---------------------------------------------------------------------------
// CLtable.txt and CLtableNew.txt

/// The levels suggested for the 22-level table.
inline std::vector<double> levels22() {
  return {0.01, 0.05, 0.1,  0.2,  0.3,  0.4,  0.5,   0.6,   0.7,   0.8,   0.85,
          0.9,  0.93, 0.95, 0.97, 0.98, 0.99, 0.993, 0.995, 0.997, 0.998, 0.999};
}
/// A 44-level ladder up to 0.9995.
inline std::vector<double> levels44() {
  return {0.01,  0.03, 0.05,  0.075, 0.1,   0.15,  0.2,   0.25,  0.3,    0.35,  0.4,
          0.45,  0.5,  0.55,  0.6,   0.65,  0.7,   0.75,  0.8,   0.825,  0.85,  0.875,
          0.9,   0.91, 0.92,  0.93,  0.94,  0.95,  0.96,  0.965, 0.97,   0.975, 0.98,
          0.985, 0.99, 0.992, 0.994, 0.995, 0.996, 0.997, 0.998, 0.9985, 0.999, 0.9995};
}

/// Description shared by the two level tables; see CLtableFile and
/// CLtableNewFile for the dimensions and formats.
struct LevelTableFile {
  int sections;
  int mmax;
  int maxlev;
  double grid_step;  ///< ln mutab(i) = (i - 1) * grid_step
  std::vector<double> levels;
  std::function<double(int i)> mean;
  /// Number of levels tabulated for m events at section i, mean mu; empty:
  /// default_count.
  std::function<int(int m, int i, double mu)> count;
  /// x value k of m events at section i, mean mu; empty: default_x.
  std::function<double(int m, int k, int i, double mu)> x;
  LineEdit edit;

  LevelTableFile(int sections_, int mmax_, int maxlev_, double step, std::vector<double> lev)
      : sections(sections_), mmax(mmax_), maxlev(maxlev_), grid_step(step), levels(std::move(lev)) {
    mean = [step](int i) { return std::exp((i - 1) * step); };
  }
  /// The levels below P(n > m) at mean mu, less a margin of 0.002, at most maxlev.
  int default_count(int m, double mu) const {
    double full = poisson_above(m, mu);
    int n = 0;
    while (n < maxlev && n < int(levels.size()) && levels[n] < full - 0.002) ++n;
    return n;
  }
  /// mu times level k over P(n > m): below mu, strictly increasing in k.
  double default_x(int m, int k, double mu) const {
    return mu * levels[k - 1] / poisson_above(m, mu);
  }
  int count_at(int m, int i) const {
    return count ? count(m, i, mean(i)) : default_count(m, mean(i));
  }
  double x_at(int m, int k, int i) const {
    return x ? x(m, k, i, mean(i)) : default_x(m, k, mean(i));
  }

  /// Line of the head of section i (1-based) in `lines`, before any edit.
  int section_line(int i, int head_lines, int per_line) const {
    int line = head_lines + 1;
    for (int s = 1; s < i; ++s) {
      ++line;
      for (int m = 0; m <= mmax; ++m)
        line += (std::max(count_at(m, s), 0) + per_line - 1) / per_line;
    }
    return line;
  }

 protected:
  void append_sections(Lines& out, int count_width, int per_line) const {
    for (int i = 1; i <= sections; ++i) {
      std::string head = fixed_field(mean(i), 9, 5);
      std::vector<int> n(mmax + 1);
      for (int m = 0; m <= mmax; ++m) head += int_field(n[m] = count_at(m, i), count_width);
      out.push_back(head);
      for (int m = 0; m <= mmax; ++m) {
        if (n[m] <= 0) continue;
        std::vector<double> xs;
        for (int k = 1; k <= n[m]; ++k) xs.push_back(x_at(m, k, i));
        append_fixed(out, xs, per_line, 9, 5);
      }
    }
  }
};

struct CLtableFile : LevelTableFile {
  CLtableFile() : LevelTableFile(41, 50, 22, 0.1, levels22()) {}
  static CLtableFile full() { return {}; }  // the layout has a single size
  int section_line(int i) const { return LevelTableFile::section_line(i, 3, 22); }

  Lines lines() const {
    Lines out;
    std::vector<double> h1(70), h2(70);
    for (int c = 0; c < 70; ++c) h1[c] = c, h2[c] = 0.5 * c;
    append_fixed(out, h1, 70, 8, 4);
    append_fixed(out, h2, 70, 8, 4);
    append_fixed(out, levels, 22, 8, 5);
    append_sections(out, 3, 22);
    if (edit) edit(out);
    return out;
  }
  void write(const std::string& dir = ".") const { write_lines(dir + "/CLtable.txt", lines()); }
};

struct CLtableNewFile : LevelTableFile {
  CLtableNewFile() : LevelTableFile(51, 5, 44, 0.05, levels44()) {}
  static CLtableNewFile full() { return {}; }  // the layout has a single size
  int section_line(int i) const {
    return LevelTableFile::section_line(i, (int(levels.size()) + 9) / 10, 10);
  }

  Lines lines() const {
    Lines out;
    append_fixed(out, levels, 10, 9, 5);
    append_sections(out, 4, 10);
    if (edit) edit(out);
    return out;
  }
  void write(const std::string& dir = ".") const { write_lines(dir + "/CLtableNew.txt", lines()); }
};

// ---------------------------------------------------------------------------
// ymintable.txt

struct YmintableFile {
  int nf = 10;
  int ny = 50;
  double ylow = -6.0, yhigh = 20.0;
  int unused1 = 7, unused2 = 654321;
  /// Level at column j (transformed deviation Y) and row i (fraction f).
  std::function<double(int j, double Y, int i, double f)> value = [](int, double Y, int, double f) {
    return normal_cdf(-untransform_y(Y, f));
  };
  LineEdit edit;

  static YmintableFile full() {
    YmintableFile f;
    f.nf = 100;
    f.ny = 2000;
    return f;
  }
  /// Y of column j as the reader computes it (from the single-precision ends).
  double column_y(int j) const {
    double lo = printed_single(ylow, 9, 5), hi = printed_single(yhigh, 9, 5);
    return lo + j * ((hi - lo) / ny);
  }
  int row_line(int i) const { return 2 + (i - 1) * ((ny + 9) / 10); }

  Lines lines() const {
    Lines out{fixed_field(ylow, 9, 5) + fixed_field(yhigh, 9, 5) + int_field(unused1, 5) +
              int_field(nf, 5) + int_field(ny, 5) + int_field(unused2, 9)};
    for (int i = 1; i <= nf; ++i) {
      std::vector<double> row;
      for (int j = 1; j <= ny; ++j) row.push_back(value(j, column_y(j), i, double(i) / nf));
      append_fixed(out, row, 10, 9, 6);
    }
    if (edit) edit(out);
    return out;
  }
  void write(const std::string& dir = ".") const { write_lines(dir + "/ymintable.txt", lines()); }
};

// ---------------------------------------------------------------------------
// All seven

struct TableSet {
  CMaxfFile cmaxf;
  CMaxfLowFile cmaxflow;
  CMaxflowNewFile cmaxflownew;
  YvsClfFile y_vs_clf;
  CLtableFile cltable;
  CLtableNewFile cltablenew;
  YmintableFile ymintable;

  /// Production-size files of all seven kinds.
  static TableSet full() {
    TableSet t;
    t.cmaxf = CMaxfFile::full();
    t.cmaxflow = CMaxfLowFile::full();
    t.cmaxflownew = CMaxflowNewFile::full();
    t.y_vs_clf = YvsClfFile::full();
    t.ymintable = YmintableFile::full();
    return t;
  }
  void write(const std::string& dir = ".") const {
    cmaxf.write(dir);
    cmaxflow.write(dir);
    cmaxflownew.write(dir);
    y_vs_clf.write(dir);
    cltable.write(dir);
    cltablenew.write(dir);
    ymintable.write(dir);
  }
};

// ---------------------------------------------------------------------------
// Working directory

/// A fresh directory under the system's temporary directory that is the
/// working directory while the object lives; the previous working directory
/// is restored and the directory removed on destruction.
/// Makes the table routines load their files again on their next use, with
/// their switches at their start values and their blocks zero, as in a fresh
/// process.
inline void reload_faithful_tables() {
  cmaxinfcom = CMaxInfCom{};
  std::fill(&table2[0][0][0], &table2[0][0][0] + sizeof table2 / sizeof(double), 0.0);
  y_vs_clfcom = YvsClfCom{};
  cltab = ClTab{};
  cltabnew = ClTabNew{};
  cinfcom = CinfCom{};
  cmaxinf_switches = CMaxinfSwitches{};
  y_vs_clf_state.first = true;
  conflev_state.first = true;
  conflevnew_state = ConfLevNewState{};
  cinf_state.first = true;
}

/// A scratch working directory for one test, removed at its end. The tables
/// written into it are the ones the table routines load next: entering it
/// starts their loads afresh, so that the tests of one binary may run in one
/// process.
class TempDir {
 public:
  TempDir() : previous_(std::filesystem::current_path()) {
    reload_faithful_tables();
    std::string pattern = (std::filesystem::temp_directory_path() / "uplim-tables-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::string path_;
};

}  // namespace uplim::testing
