// What a TableSet holds: one block of each table, loaded from its folder.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "tables/table_data.hpp"
#include "uplim/core/table_set.hpp"

namespace uplim::detail {

// Owns one heap block per table and hands them to the numeric routines through the TableSource
// interface. A block stays null when its part was not loaded, and the accessors turn that into a
// logic_error naming the table instead of dereferencing null.
struct TableData final : TableSource {
  std::filesystem::path folder;
  TableOptions options;
  TableManifest manifest;
  std::unique_ptr<ThresholdTable> cmax;
  std::unique_ptr<double[][8][41]> low;
  std::unique_ptr<DeviationRelation> deviation;
  std::unique_ptr<LevelTable> coarse;
  std::unique_ptr<FineLevelTable> fine;
  std::unique_ptr<LargeMeanLevelTable> large;

  [[noreturn]] static void missing(const char* what) {
    throw std::logic_error(std::string("the table set was loaded without ") + what);
  }
  ThresholdView thresholds() const override {
    // A load fills cmax and low under the same part, so testing cmax covers both.
    if (!cmax) missing("the threshold tables");
    return {cmax.get(), low.get(), true, options.fine_thresholds};
  }
  const DeviationRelation& deviation_relation() const override {
    if (!deviation) missing("y_vs_CLf.txt");
    return *deviation;
  }
  const LevelTable& levels() const override {
    if (!coarse) missing("CLtable.txt");
    return *coarse;
  }
  const FineLevelTable* fine_levels() const override {
    // The switch is tested before the block: null tells the caller that the fine table is turned
    // off, whereas a table that is wanted but was not loaded throws.
    if (!options.fine_levels) return nullptr;
    if (!fine) missing("CLtableNew.txt");
    return fine.get();
  }
  const LargeMeanLevelTable& large_mean_levels() const override {
    if (!large) missing("ymintable.txt");
    return *large;
  }
};

/// Throws PreliminaryTables when `manifest` says the tables of `folder` are
/// preliminary.
void refuse_preliminary(const std::filesystem::path& folder, const TableManifest& manifest);

}  // namespace uplim::detail
