#include "model_inputs.hpp"

#include <fmt/format.h>

#include <cmath>

#include "cli_common.hpp"
#include "input_readers.hpp"

namespace uplim::cli {

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

void add_model_settings_json(nlohmann::ordered_json& j, const ModelInputs& in,
                             const analysis::Window& window) {
  j["cl"] = in.cl;
  j["min_width"] = in.min_width;
  j["window"] = {window.lo, window.hi};
  j["interpolation"] = analysis::interpolation_name(in.interpolation);
  j["reference"] = in.reference;
  j["exposure"] = in.exposure;
  j["outside_tables"] = in.zero_outside_tables ? "zero" : "error";
}

void check_table_covers(const analysis::Spectrum& table, const analysis::Window& window,
                        const ModelInputs& in, const std::string& what, const std::string& source,
                        std::int64_t line) {
  if (in.zero_outside_tables) return;
  try {
    analysis::check_covers(table, window, what);
  } catch (const analysis::SpectrumError& e) {
    throw InputError(source, line,
                     std::string(e.what()) +
                         " (extend the table, or take it as 0 there with --zero-outside-tables)");
  }
}

std::string zero_outside_note(const LoadedModels& loaded, const ModelInputs& in) {
  if (!in.zero_outside_tables) return {};
  std::string parts;
  for (const analysis::Model& m : loaded.models) {
    const analysis::WindowedSpectrum w =
        analysis::windowed_model(m, loaded.efficiency, loaded.window, analysis::OutsideTable::zero);
    if (!w.zero_outside_table()) continue;
    const analysis::Window t = w.tabulated();
    parts += fmt::format("{}'{}' ", parts.empty() ? "" : "; ", m.name);
    parts += t.lo < t.hi ? fmt::format("on [{}, {}] only", number_text(t.lo), number_text(t.hi))
                         : std::string("nowhere");
  }
  if (parts.empty()) return {};
  return fmt::format(
      "rate taken as 0 where the window [{}, {}] reaches beyond a table "
      "(--zero-outside-tables): {}",
      number_text(loaded.window.lo), number_text(loaded.window.hi), parts);
}

nlohmann::ordered_json tabulated_json(const analysis::Window& t) {
  if (!(t.lo < t.hi)) return nlohmann::ordered_json();
  return {t.lo, t.hi};
}

void add_model_options(CLI::App* app, ModelInputs& in) {
  app->add_option("--spectra", in.spectra,
                  "signal spectra, CSV: long (model,energy,rate[,mass]) or wide "
                  "(energy,<model1>,<model2>,...; a mass is read from names like m=10 or 10GeV)")
      ->required();
  // Any count up to three: "2 40" or "2..40" in one argument, or a third
  // value, gets the message of load_models, which says how to write it.
  app->add_option("--window", in.window, "energy window LO,HI of the analysis")
      ->delimiter(',')
      ->expected(1, 3)
      ->type_name("LO,HI")
      ->required();
  app->add_option("--efficiency", in.efficiency,
                  "efficiency curve (energy,efficiency in [0,1]), multiplied into every spectrum");
  app->add_option_function<std::string>(
         "--interpolation",
         [&in](const std::string& name) {
           in.interpolation = name == "log-linear" ? analysis::Interpolation::log_linear
                                                   : analysis::Interpolation::linear;
         },
         "rate between tabulated points: linear (the default; exact trapezoids) or log-linear "
         "(exponential pieces, integrated exactly; needs rates > 0)")
      ->check(CLI::IsMember({"linear", "log-linear"}))
      ->type_name("RULE");
  app->add_option("--reference", in.reference,
                  "the normalisation at which the spectra's rates are given (a cross section, "
                  "...): limits are also stated in its units, reference * limit / mu_ref")
      ->default_str("1")
      ->check(plain_number());
  app->add_option("--exposure", in.exposure,
                  "exposure multiplied into the rates (mass x time, ...), default 1")
      ->default_str("1")
      ->check(plain_number());
  app->add_flag("--zero-outside-tables", in.zero_outside_tables,
                "take a spectrum or efficiency as 0 where the window reaches beyond its table "
                "(otherwise an error); the output names the part of the window so treated");
  app->add_option("--cl", in.cl, "confidence level, 0.8 to 0.995")
      ->default_str("0.9")
      ->check(plain_number());
  app->add_option("--min-width", in.min_width,
                  "smallest admissible interval width: 0, 0.01, 0.02, 0.05, 0.1, 0.2 or 0.5")
      ->default_str("0")
      ->check(plain_number());
}

std::vector<files::NamedInput> model_input_files(const ModelInputs& in) {
  return {{in.spectra, "the spectra (--spectra)"},
          {in.efficiency, "the efficiency (--efficiency)"}};
}

LoadedModels load_models(const ModelInputs& in) {
  check_cl(in.cl);
  check_min_width(in.min_width);
  std::string given;
  for (const auto& w : in.window) given += (given.empty() ? "" : ",") + w;
  double bounds[2] = {0, 0};
  if (in.window.size() != 2 || !read_plain_number(in.window[0], bounds[0]) ||
      !read_plain_number(in.window[1], bounds[1])) {
    throw UsageError("--window '" + given +
                     "': needs LO,HI, two plain numbers with a comma between them (such as "
                     "--window 2,40)");
  }
  LoadedModels out;
  out.window = {bounds[0], bounds[1]};
  if (!std::isfinite(out.window.lo) || !std::isfinite(out.window.hi) ||
      !(out.window.lo < out.window.hi)) {
    throw UsageError(fmt::format("--window {},{}: needs two finite energies LO < HI",
                                 number_text(out.window.lo), number_text(out.window.hi)));
  }
  if (!(in.reference > 0) || !std::isfinite(in.reference)) {
    throw UsageError("--reference " + number_text(in.reference) + ": needs a positive number");
  }
  if (!(in.exposure > 0) || !std::isfinite(in.exposure)) {
    throw UsageError("--exposure " + number_text(in.exposure) + ": needs a positive number");
  }
  const std::string text = read_input(in.spectra);
  const std::string source = source_name(in.spectra);
  std::uint64_t h = fnv1a(text);
  for (const SpectrumTable& t : read_spectra(text, source)) {
    std::vector<double> rate = t.rate;
    for (double& r : rate) r *= in.exposure;
    try {
      out.models.push_back({t.name, t.mass, analysis::Spectrum(t.energy, rate, in.interpolation)});
    } catch (const analysis::SpectrumError& e) {
      throw InputError(source, t.line, "spectrum '" + t.name + "': " + e.what());
    }
    check_table_covers(out.models.back().spectrum, out.window, in, "spectrum '" + t.name + "'",
                       source, t.line);
  }
  if (!in.efficiency.empty()) {
    const std::string etext = read_input(in.efficiency);
    h = fnv1a(etext, h ^ 0x9e3779b97f4a7c15ull);
    const SpectrumTable t = read_efficiency(etext, source_name(in.efficiency));
    try {
      out.efficiency.emplace(t.energy, t.rate, analysis::Interpolation::linear);
    } catch (const analysis::SpectrumError& e) {
      throw InputError(source_name(in.efficiency), t.line, e.what());
    }
    check_table_covers(*out.efficiency, out.window, in, "the efficiency",
                       source_name(in.efficiency), t.line);
  }
  h = fnv1a(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", number_text(out.window.lo),
                        number_text(out.window.hi), static_cast<int>(in.interpolation),
                        number_text(in.reference), number_text(in.exposure), number_text(in.cl),
                        number_text(in.min_width), in.zero_outside_tables),
            h);
  out.digest = h;
  return out;
}

void add_background_options(CLI::App* app, BackgroundInputs& in, bool required) {
  auto* spectrum = app->add_option("--background", in.spectrum,
                                   "background spectrum: a CSV file (energy,rate) of the observed "
                                   "background, or 'flat' for a flat one on the window");
  app->add_option("--background-model", in.model,
                  "which spectrum of the background file, if it holds several");
  auto* mean = app->add_option_function<double>(
                      "--background-mean",
                      [&in](double mean) {
                        in.mean = mean;
                        in.mean_given = true;
                      },
                      "expected number of background events in the window (with --background)")
                   ->check(plain_number());
  if (required) {
    spectrum->required();
    mean->required();
  }
}

std::string background_name(const BackgroundInputs& in) {
  return in.spectrum == "flat" ? "flat" : "file " + in.model;
}

analysis::Spectrum load_background(const BackgroundInputs& b, const ModelInputs& inputs,
                                   const analysis::Window& window, std::uint64_t& digest) {
  if (b.spectrum == "flat") {
    const double e[2] = {window.lo, window.hi}, r[2] = {1, 1};
    return analysis::Spectrum(e, r);
  }
  const std::string text = read_input(b.spectrum);
  const std::string source = source_name(b.spectrum);
  digest = fnv1a(text, digest ^ 0x42);
  const auto spectra = read_spectra(text, source);
  const SpectrumTable* chosen = nullptr;
  if (b.model.empty()) {
    if (spectra.size() != 1) {
      throw InputError(source, 0,
                       fmt::format("holds {} spectra: choose the background with "
                                   "--background-model NAME",
                                   spectra.size()));
    }
    chosen = &spectra.front();
  } else {
    for (const auto& s : spectra) {
      if (s.name == b.model) chosen = &s;
    }
    if (!chosen) {
      throw InputError(source, 0, "no spectrum named '" + b.model + "' (--background-model)");
    }
  }
  try {
    analysis::Spectrum spectrum(chosen->energy, chosen->rate, inputs.interpolation);
    check_table_covers(spectrum, window, inputs, "the background spectrum", source, chosen->line);
    return spectrum;
  } catch (const analysis::SpectrumError& e) {
    throw InputError(source, chosen->line, std::string("background: ") + e.what());
  }
}

}  // namespace uplim::cli
