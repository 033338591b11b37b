#include "threshold_files.hpp"

#include <span>
#include <stdexcept>
#include <string>

#include "cmax_experiment.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::tablegen::thresholds {
namespace {

using records::Format;
using records::TextOutput;

const Format& row_format() {
  static const Format f("(10F9.5)");
  return f;
}
// The reader takes a block's mean from nine columns as F9.3, where a decimal
// point in the field decides the value: a mean from 100000 on, which F9.3
// cannot write, is written with two decimals (the grid's means there are
// whole numbers) and reads back the same.
const Format& mean_format(double mean) {
  static const Format thousandths("(F9.3)"), hundredths("(F9.2)");
  if (mean < 99999.9995) return thousandths;
  if (mean < 999999.995) return hundredths;
  throw std::invalid_argument("a block mean of " + std::to_string(mean) +
                              " does not fit the nine columns of its line");
}

std::vector<double> as_values(const std::vector<std::int64_t>& steps) {
  std::vector<double> v;
  v.reserve(steps.size());
  for (std::int64_t k : steps) v.push_back(grid_value(k));
  return v;
}

std::vector<double> level_values(const std::vector<Level>& levels) {
  std::vector<double> v;
  for (const Level& l : levels) v.push_back(l.value());
  return v;
}

// Writes into "<file>.part" and renames it at the end, so that a file of this
// name is always complete.
class AtomicFile {
 public:
  explicit AtomicFile(const std::filesystem::path& file)
      : file_(file), part_(file.string() + ".part"), out_(TextOutput::create(part_.string())) {}
  TextOutput& out() { return out_; }
  // The stream is closed before the rename so that buffered text is in the file when it takes its
  // final name, replacing any earlier one.
  void commit() {
    out_.close();
    std::filesystem::rename(part_, file_);
  }

 private:
  // Keep this order: members are initialised as declared, and out_ opens the path held in part_.
  std::filesystem::path file_, part_;
  TextOutput out_;
};

void write_columns(TextOutput& out, const ThresholdBlock& block) {
  for (const auto& column : block.thresholds) {
    const std::vector<double> values = as_values(column);
    out.write(row_format(), {std::span<const double>(values)});
  }
}

}  // namespace

void write_fine_table(const std::filesystem::path& file, const std::vector<Level>& levels,
                      const std::vector<ThresholdBlock>& rows) {
  AtomicFile f(file);
  const std::vector<double> lv = level_values(levels);
  f.out().write(row_format(), {std::span<const double>(lv)});
  for (const ThresholdBlock& row : rows) {
    if (row.thresholds.size() != 1 || row.thresholds[0].size() != levels.size()) {
      throw std::invalid_argument("write_fine_table: one column of all levels per row");
    }
    const std::vector<double> values = as_values(row.thresholds[0]);
    f.out().write(row_format(), {row.mean, std::span<const double>(values)});
  }
  f.commit();
}

void write_low_table(const std::filesystem::path& file, const std::vector<ThresholdBlock>& blocks) {
  AtomicFile f(file);
  for (const ThresholdBlock& block : blocks) {
    f.out().write(mean_format(block.mean), {block.mean});
    write_columns(f.out(), block);
  }
  f.commit();
}

void write_large_table(const std::filesystem::path& file, const std::vector<Level>& levels,
                       const std::vector<ThresholdBlock>& blocks,
                       const std::vector<std::vector<PrintedForm>>& forms) {
  static const Format counts("(2I4)");
  static const Format header("(47F6.3)");
  AtomicFile f(file);
  const auto ncl = static_cast<std::int64_t>(levels.size());
  const auto nif = static_cast<std::int64_t>(forms.size());
  f.out().write(counts, {ncl, nif});
  const std::vector<double> lv = level_values(levels);
  std::vector<double> fmin(kFmin.begin(), kFmin.begin() + nif);
  f.out().write(header, {std::span<const double>(lv), std::span<const double>(fmin)});
  for (const ThresholdBlock& block : blocks) {
    f.out().write(mean_format(block.mean), {block.mean});
    write_columns(f.out(), block);
  }
  // The large-mean block: a mean of exactly 0, then A and B by level within
  // each selector.
  f.out().write(mean_format(0.0), {0.0});
  std::vector<double> ab;
  for (const auto& column : forms) {
    for (const PrintedForm& form : column) {
      ab.push_back(grid_value(form.a_steps));
      ab.push_back(grid_value(form.b_steps));
    }
  }
  f.out().write(row_format(), {std::span<const double>(ab)});
  f.commit();
}

}  // namespace uplim::tablegen::thresholds
