// The table routines as functions of the tables they read, shared by the
// core's TableSet and the faithful routines over the process-wide storage
// blocks. The tables are the engine's structs of uplim/detail/table_contents.hpp
// (the faithful blocks are the same structs); the loaders fill one from the
// text of its file and throw records::InputError for a broken one.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "uplim/detail/table_contents.hpp"
#include "uplim/faithful/conflev_nodes.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::detail {

/// The CMax threshold tables and the two switches that choose among them.
struct ThresholdView {
  const ThresholdTable* com;
  const double (*low)[8][41];  // table2 of CMaxfLow.txt
  bool use_low;                // usetable2
  bool use_fine;               // usetable3
};

/// Where the search and the level routines find their tables. The faithful
/// source loads each group from the working directory on its first use; a
/// TableSet has them all loaded.
class TableSource {
 public:
  virtual ThresholdView thresholds() const = 0;
  virtual const DeviationRelation& deviation_relation() const = 0;
  virtual const LevelTable& levels() const = 0;
  /// nullptr while the fine level table is switched off.
  virtual const FineLevelTable* fine_levels() const = 0;
  virtual const LargeMeanLevelTable& large_mean_levels() const = 0;

 protected:
  ~TableSource() = default;
};

// --- loaders: fill the block from the text of its file (records::TextInput
// over the bytes read by read_table_file, which names the file in its
// diagnostics); throw records::InputError for a broken one ---
void load_cmaxf(records::TextInput& in, ThresholdTable& c);
void load_cmaxflow(records::TextInput& in, const ThresholdTable& c, double (*low)[8][41]);
void load_cmaxflownew(records::TextInput& in, ThresholdTable& c);
void load_y_vs_clf(records::TextInput& in, DeviationRelation& c);
void load_cltable(records::TextInput& in, LevelTable& t);
void load_cltablenew(records::TextInput& in, FineLevelTable& t);
void load_ymintable(records::TextInput& in, LargeMeanLevelTable& c);

// --- routines ---

/// CMaxinf's selector outside the table's columns, or CL outside its grid.
struct ThresholdRangeError : std::domain_error {
  enum class Kind { selector, confidence_level };
  ThresholdRangeError(Kind kind, double value);
  Kind kind;
  double value;
};
/// The out-of-range guards of y_vs_CLf: `text` is the message after the value.
struct DeviationRangeError : std::domain_error {
  DeviationRangeError(double value, const char* text);
  double value;
  const char* text;
};

/// CMaxinf; throws ThresholdRangeError.
double cmax_threshold(const ThresholdView& t, double CL, std::int64_t If, double mu);
/// y_vs_CLf; throws DeviationRangeError; reports DGAUSN's failure.
double y_vs_clf(const DeviationRelation& c, double CL, double f, std::int64_t& status);
/// ln mu for the levels of one mean, computed at the first level that reads
/// it and kept: a loop over the counts m at one mean computes it once.
class MeanLog {
 public:
  explicit MeanLog(double mu) : mu_(mu) {}
  double mu() const { return mu_; }
  double operator()() {
    if (!ready_) {
      value_ = std::log(mu_);
      ready_ = true;
    }
    return value_;
  }

 private:
  double mu_;
  double value_ = 0;
  bool ready_ = false;
};

/// ConfLev from the coarse table.
double conf_lev(const LevelTable& t, std::int64_t m, double x, double mu, std::int64_t& status);
/// conf_lev at the mean of L, with its log computed once for all the calls
/// that share L.
double conf_lev(const LevelTable& t, std::int64_t m, double x, MeanLog& L, std::int64_t& status);
/// What a caller that needs a level only where it exceeds `floor_level` (the
/// sign-only evaluations of the search) gives the level routines and learns
/// from them.
struct LevelBound {
  double floor_level = -HUGE_VAL;  // in; -HUGE_VAL: the level is needed always
  // out: GAMDIS(mu, m + 1) when the call computed it (the level at x = mu of
  // a level from the table, or the level itself outside the table), else -1.
  double gamdis_level = -1;
  void saw_gamdis(double level) { gamdis_level = level; }
};
/// The plain routines' LevelBound: every level is needed, nothing is noted.
struct NoLevelBound {
  static constexpr double floor_level = -HUGE_VAL;
  void saw_gamdis(double) {}
};
/// conf_lev for a caller that needs the level only where it exceeds
/// bound.floor_level: the level, or, where it provably cannot exceed the
/// floor, an upper bound of it below the floor in its place (the status is
/// the level's either way).
double conf_lev_or_bound(const LevelTable& t, std::int64_t m, double x, MeanLog& L,
                         std::int64_t& status, LevelBound& bound);
/// ConfLevNew: the fine table for mu <= 12 and m <= 5 while it is on, else ConfLev.
double conf_lev_new(const TableSource& s, std::int64_t m, double x, double mu,
                    std::int64_t& status);
/// ConfLevNew's own branch: the fine table, for mu <= 12 and m <= 5.
double conf_lev_fine(const FineLevelTable& t, std::int64_t m, double x, double mu,
                     std::int64_t& status);
/// conf_lev_fine at the mean of L.
double conf_lev_fine(const FineLevelTable& t, std::int64_t m, double x, MeanLog& L,
                     std::int64_t& status);
/// conf_lev_fine for a caller that needs the level only where it exceeds
/// bound.floor_level (as conf_lev_or_bound).
double conf_lev_fine_or_bound(const FineLevelTable& t, std::int64_t m, double x, MeanLog& L,
                              std::int64_t& status, LevelBound& bound);
void prepare_conf_lev(const LevelTable& t, std::int64_t m, double mu, ConfLevNodes& nodes);
void prepare_conf_lev_new(const TableSource& s, std::int64_t m, double mu, ConfLevNodes& nodes);
double evaluate_conf_lev(const ConfLevNodes& nodes, double x, std::int64_t& status);
/// Cinf.
double cinf(const LargeMeanLevelTable& c, double y, double f, std::int64_t& status);
/// cinf for a fraction f in [0.01, 1] and a deviation that is a number, from
/// Y = (1 - 0.3 ln f) y - 1.7 ln f computed by the caller in that order (the
/// same value, status and bits as cinf).
double cinf_transformed(const LargeMeanLevelTable& c, double Y, double f, std::int64_t& status);

}  // namespace uplim::detail
