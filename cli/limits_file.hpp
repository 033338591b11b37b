// The file of raw expected limits: what `uplim expected --shard` and
// `--limits` write and `uplim merge` reads back.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "uplim/analysis/expected.hpp"

namespace uplim::cli {

/// The mark of a file of raw expected limits.
inline constexpr const char* kLimitsFormat = "uplim expected limits 1";

/// How deep a file of limits may nest its values. Ours nest three deep; the
/// bound keeps the recursive copies and comparisons of a parsed value within
/// the stack whatever a file holds.
inline constexpr int kLimitsMaxDepth = 32;

/// A study's settings (everything that decides its limits), its models and
/// the limits of some or all of its experiments.
struct Study {
  nlohmann::ordered_json settings;
  std::vector<std::string> names;
  std::vector<double> masses;
  analysis::ExpectedLimits limits;
};

/// The file's text (JSON, with the version) for the limits `r` of `models`
/// in `study`.
std::string limits_text(const nlohmann::ordered_json& study,
                        const std::vector<analysis::Model>& models,
                        const analysis::ExpectedLimits& r);

/// Reads a file of limits (`source` names it in messages), checking every
/// field against its rule: the settings that the band uses, the range of
/// experiments within the study's, and per model its mu_ref, failed count
/// and limits. Throws InputError naming the file and the field.
Study read_limits_file(const std::string& text, const std::string& source);

}  // namespace uplim::cli
