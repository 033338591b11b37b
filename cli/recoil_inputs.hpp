// The options of a WIMP recoil-spectrum model shared by `uplim spectra`,
// `uplim curve` and `uplim expected`: target, masses, halo, lab motion,
// detector response and integration accuracy.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "uplim/analysis/curve.hpp"
#include "uplim/models/recoil_spectrum.hpp"

namespace uplim::cli {

struct RecoilInputs {
  std::string target;                ///< --target; empty: no model
  std::string masses;                ///< --masses
  double density = 0.3;              ///< --density GeV/cm^3
  double v0 = 238;                   ///< --v0 km/s
  double escape_speed = 544;         ///< --v-esc km/s
  std::optional<double> lab_speed;   ///< --lab-speed km/s
  std::string date;                  ///< --date YYYY-MM-DD
  std::vector<double> sun_peculiar;  ///< --sun-velocity U,V,W km/s
  std::optional<double> rotation;    ///< --rotation-speed km/s (default v0)
  double orbital_speed = 29.8;       ///< --orbital-speed km/s
  std::vector<double> helm;          ///< --helm S,A,C1,C0 fm
  double threshold = 0;              ///< --threshold keV (true recoil energy)
  std::vector<double> resolution;    ///< --resolution A[,B]: sigma = A sqrt(E) + B E
  std::string resolution_table;      ///< --resolution-table FILE (energy,sigma)
  double accuracy = 1e-6;            ///< --accuracy (relative)
  bool given() const { return !target.empty(); }
};

/// Adds the model's options to a subcommand (--target and --masses among them).
void add_recoil_options(CLI::App* app, RecoilInputs& inputs);

/// The masses of --masses: "5:1000:40log" (40 masses spaced evenly in log
/// from 5 to 1000 GeV), "10:100:10" (evenly), or a list "10,50,100".
/// Throws UsageError naming the option.
std::vector<double> parse_masses(const std::string& text);

/// The model's settings from the options, with the efficiency (against true
/// recoil energy; none: 1), the exposure in kg day (1: rates per kg per day)
/// and the cross section of the rates. Throws UsageError or InputError.
models::RecoilSpectrumSettings recoil_settings(const RecoilInputs& inputs,
                                               const std::optional<analysis::Spectrum>& efficiency,
                                               double exposure_kg_day, double cross_section);

/// "m=50GeV": the name of a mass's model (and of its column in a spectra file).
std::string mass_model_name(double mass);

/// The models of every mass: their observed spectra as rate functions.
std::vector<analysis::Model> recoil_models(const RecoilInputs& inputs,
                                           const models::RecoilSpectrumSettings& settings);

/// The target as parsed (UsageError naming --target).
models::Target recoil_target(const RecoilInputs& inputs);

/// Every setting of the model, as JSON results carry it.
nlohmann::ordered_json recoil_json(const RecoilInputs& inputs,
                                   const models::RecoilSpectrumSettings& settings,
                                   const std::string& efficiency_file);

/// Lines naming the model and its settings (each without its end of line),
/// from its JSON (recoil_json), for summaries and the comment lines of a
/// spectra file.
std::vector<std::string> recoil_description(const nlohmann::ordered_json& model);

}  // namespace uplim::cli
