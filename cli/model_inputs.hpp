// The inputs of `uplim curve` and `uplim expected`: signal spectra, window,
// efficiency, interpolation rule, reference normalisation and exposure.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uplim/analysis/curve.hpp"
#include "uplim/analysis/spectrum.hpp"

namespace uplim::cli {

struct ModelInputs {
  std::string spectra;         ///< --spectra FILE
  std::vector<double> window;  ///< --window LO,HI
  std::string efficiency;      ///< --efficiency FILE
  analysis::Interpolation interpolation = analysis::Interpolation::linear;
  double reference = 1;  ///< --reference
  double exposure = 1;   ///< --exposure
  double cl = 0.9;
  double min_width = 0;
};
void add_model_options(CLI::App* app, ModelInputs& inputs);

struct LoadedModels {
  std::vector<analysis::Model> models;
  std::optional<analysis::Spectrum> efficiency;
  analysis::Window window;
  /// A digest of the spectra and efficiency files' bytes and of every
  /// setting above, to tell whether shards were computed for the same study.
  std::uint64_t digest = 0;
};
/// Reads and checks everything; throws UsageError or InputError/RunError.
LoadedModels load_models(const ModelInputs& inputs);

/// FNV-1a (64 bit) of bytes, continuing from `h`: a consistency check of
/// inputs, not a security measure.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 0xcbf29ce484222325ull);

}  // namespace uplim::cli
