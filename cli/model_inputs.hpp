// The inputs of `uplim curve` and `uplim expected`: signal spectra, window,
// efficiency, interpolation rule, reference normalisation and exposure.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "files/output_file.hpp"
#include "recoil_inputs.hpp"
#include "uplim/analysis/curve.hpp"
#include "uplim/analysis/spectrum.hpp"
#include "uplim/models/recoil_spectrum.hpp"

namespace uplim::cli {

struct ModelInputs {
  std::string spectra;  ///< --spectra FILE
  /// --window LO,HI (or LO HI) as given; load_models reads the numbers
  std::vector<std::string> window;
  std::string efficiency;  ///< --efficiency FILE
  analysis::Interpolation interpolation = analysis::Interpolation::linear;
  std::optional<double> reference;  ///< --reference (default 1, or 1e-45 cm^2 for --target)
  std::string exposure = "1";       ///< --exposure: a number, or with units as "1 t*yr"
  RecoilInputs recoil;              ///< --target, --masses and the model's settings
  double cl = 0.9;
  double min_width = 0;
  bool zero_outside_tables = false;  ///< --zero-outside-tables
};
void add_model_options(CLI::App* app, ModelInputs& inputs);

/// The exposure of --exposure: a plain number, or a mass times a time in kg
/// day ("1 t*yr" is 365250). Throws UsageError.
double exposure_value(const ModelInputs& inputs);
/// The reference normalisation: --reference, else the models' cross section
/// (1e-45 cm^2) for --target and 1 for tabulated spectra.
double reference_value(const ModelInputs& inputs);

struct LoadedModels {
  std::vector<analysis::Model> models;
  std::optional<analysis::Spectrum> efficiency;
  analysis::Window window;
  /// For --target: the model's settings (its efficiency is in them, against
  /// true recoil energy; `efficiency` above is then none).
  std::optional<models::RecoilSpectrumSettings> recoil;
  /// A digest of the spectra and efficiency files' bytes and of every
  /// setting above, to tell whether shards were computed for the same study.
  std::uint64_t digest = 0;
};
/// Reads and checks everything; throws UsageError or InputError/RunError.
LoadedModels load_models(const ModelInputs& inputs);

/// The files the inputs read (spectra, efficiency), which no output may replace.
std::vector<files::NamedInput> model_input_files(const ModelInputs& inputs);

/// What --zero-outside-tables asks for.
inline analysis::OutsideTable outside_table(const ModelInputs& inputs) {
  return inputs.zero_outside_tables ? analysis::OutsideTable::zero : analysis::OutsideTable::error;
}

/// Throws InputError naming `source` and `line` unless the table covers the
/// window or --zero-outside-tables was given.
void check_table_covers(const analysis::Spectrum& table, const analysis::Window& window,
                        const ModelInputs& inputs, const std::string& what,
                        const std::string& source, std::int64_t line);

/// With --zero-outside-tables, the sentence that says which models' tables
/// (spectrum times efficiency) the window reaches beyond, where the rate was
/// taken as 0; empty when none.
std::string zero_outside_note(const LoadedModels& loaded, const ModelInputs& inputs);

/// The part of the window inside a table as JSON: [lo, hi], or null when the
/// window misses the table.
nlohmann::ordered_json tabulated_json(const analysis::Window& tabulated);

/// Sets what a curve's and a band's settings take from the inputs: CL,
/// smallest width, window, reference, efficiency and the rule outside tables.
template <class Settings>
void fill_model_settings(Settings& settings, const ModelInputs& inputs,
                         const LoadedModels& loaded) {
  settings.cl = inputs.cl;
  settings.min_width = inputs.min_width;
  settings.window = loaded.window;
  settings.reference = reference_value(inputs);
  settings.efficiency = loaded.efficiency;
  settings.outside_table = outside_table(inputs);
}

/// Records in `j` the inputs a curve and a band state with their results:
/// cl, min_width, window, interpolation, reference, exposure and outside_tables,
/// in that order, and for --target the signal model in full.
void add_model_settings_json(nlohmann::ordered_json& j, const ModelInputs& inputs,
                             const analysis::Window& window);

/// For --target, the lines that name the model and its settings in a
/// summary (with their ends of line); empty for tabulated spectra.
std::string model_summary(const ModelInputs& inputs);
/// The same from the settings a JSON result records (add_model_settings_json).
std::string model_summary(const nlohmann::ordered_json& settings);

/// A background spectrum and its expected count in the window: what
/// `uplim expected` draws its experiments from, and what `uplim curve` and
/// `uplim expected --known-background` analyse with.
struct BackgroundInputs {
  /// --background: a CSV file of spectra; "flat"; "exp:E0", a rate
  /// proportional to exp(-E / E0) in observed energy (E0 in the energies'
  /// unit, keV for the models); or "wimp:M", with --target the observed
  /// recoil spectrum of a WIMP of M GeV in the same target and detector.
  /// Empty: none.
  std::string spectrum;
  std::string model;  ///< --background-model: which spectrum of the file
  double mean = 0;    ///< --background-mean
  bool mean_given = false;
};
/// Adds --background, --background-model and --background-mean; `required`
/// for a command that cannot run without them.
void add_background_options(CLI::App* app, BackgroundInputs& inputs, bool required);

/// --background names a file (not flat, exp:E0 or wimp:M).
bool background_is_file(const BackgroundInputs& background);
/// --background is a model given by a rate function (wimp:M), whose
/// integrals are adaptive quadratures with an estimated error.
bool background_is_function(const BackgroundInputs& background);

/// The background spectrum of the inputs on the window (flat: rate 1 on the
/// window; exp:E0: exactly exponential, a log-linear table of the window's
/// ends; wimp:M: the recoil spectrum of the signal's model at mass M), a
/// file read with the models' interpolation rule and checked to cover the
/// window as the models are. Mixes the file's bytes into `digest`.
/// Throws UsageError for a bad shape and InputError for a file that does not
/// give one spectrum.
analysis::Spectrum load_background(const BackgroundInputs& background, const ModelInputs& inputs,
                                   const LoadedModels& loaded, std::uint64_t& digest);

/// "flat", "exp:E0", "wimp:M", or "file" and the model's name, as a study
/// records it.
std::string background_name(const BackgroundInputs& background);

/// The background's spectrum as a summary names it: "flat", "exponential,
/// E0 = 10", "WIMP recoil spectrum, M = 6 GeV (same target and detector)"
/// or the file's name.
std::string background_description(const BackgroundInputs& background);

/// FNV-1a (64 bit) of bytes, continuing from `h`: a consistency check of
/// inputs, not a security measure.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 0xcbf29ce484222325ull);

}  // namespace uplim::cli
