/*
 * Turns the command line's model and background options into checked spectra, a window and a
 * digest that identifies the study. The add functions bind options to plain structs, parsing fills
 * these, and load_models then validates them and builds the models from either a table of spectra
 * or a recoil model. load_background comes after it, because it needs the loaded window and recoil
 * settings, and continues the digest it is handed. The JSON and summary functions restate the same
 * inputs for the output, through the same exposure_value and reference_value, so that what is
 * reported agrees with what was computed.
 */
#include "model_inputs.hpp"

#include <fmt/format.h>

#include <cmath>

#include "cli_common.hpp"
#include "input_readers.hpp"
#include "uplim/models/constants.hpp"
#include "uplim/models/exposure.hpp"
#include "uplim/models/halo.hpp"

namespace uplim::cli {

// Hashing in pieces equals hashing the joined bytes: fnv1a("b", fnv1a("a")) is fnv1a("ab").
// Callers that chain pieces must therefore mark the boundaries themselves where these matter. The
// product wraps modulo 2^64, which unsigned arithmetic defines, and reading each byte as unsigned
// char keeps values above 127 from being sign-extended.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Keys keep the order in which they are assigned, since the JSON type is the ordered one. May
// throw UsageError, because the exposure is parsed from its text again here.
void add_model_settings_json(nlohmann::ordered_json& j, const ModelInputs& in,
                             const analysis::Window& window) {
  j["cl"] = in.cl;
  j["min_width"] = in.min_width;
  j["window"] = {window.lo, window.hi};
  j["interpolation"] = analysis::interpolation_name(in.interpolation);
  j["reference"] = reference_value(in);
  j["exposure"] = exposure_value(in);
  j["outside_tables"] = in.zero_outside_tables ? "zero" : "error";
  if (in.recoil.given()) {
    // The units of the limits and the masses, as the plots label them.
    j["reference_unit"] = "cm^2";
    j["mass_unit"] = "GeV";
    // The settings are built without an efficiency curve, so no file is read for this record; the
    // efficiency enters it as the path given on the command line.
    std::optional<analysis::Spectrum> none;
    j["signal_model"] = recoil_json(
        in.recoil, recoil_settings(in.recoil, none, exposure_value(in), reference_value(in)),
        in.efficiency);
  }
}

std::string model_summary(const nlohmann::ordered_json& settings) {
  if (!settings.contains("signal_model")) return {};
  std::string out;
  for (const std::string& line : recoil_description(settings.at("signal_model"))) {
    out += line + "\n";
  }
  return out;
}

// The text is parsed anew on each call. A ModelError becomes a UsageError that names the option,
// so a mistyped unit ends with the usage status.
double exposure_value(const ModelInputs& in) {
  try {
    return models::parse_exposure(in.exposure);
  } catch (const models::ModelError& e) {
    throw UsageError(std::string("--exposure: ") + e.what());
  }
}

// An explicit --reference wins even when it is zero or negative; load_models is where such a value
// is refused.
double reference_value(const ModelInputs& in) {
  if (in.reference) return *in.reference;
  return in.recoil.given() ? models::kReferenceCrossSection : 1.0;
}

std::string model_summary(const ModelInputs& in) {
  if (!in.recoil.given()) return {};
  nlohmann::ordered_json j;
  // The window {0, 1} is a filler: the summary reads nothing but "signal_model", and that entry
  // does not depend on the window.
  add_model_settings_json(j, in, {0, 1});
  return model_summary(j);
}

// Does nothing under --zero-outside-tables. Otherwise the SpectrumError is rethrown with the file,
// the line and the flag that would lift the error, as the analysis code knows none of these.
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
    // Windowing with OutsideTable::zero reports a gap instead of throwing, so each model can be
    // asked which part of the window its table covers.
    const analysis::WindowedSpectrum w =
        analysis::windowed_model(m, loaded.efficiency, loaded.window, analysis::OutsideTable::zero);
    if (!w.zero_outside_table()) continue;
    const analysis::Window t = w.tabulated();
    parts += fmt::format("{}'{}' ", parts.empty() ? "" : "; ", m.name);
    // With two models affected the list reads "'a' on [2, 30] only; 'b' nowhere"; an empty or
    // reversed range means that the table and the window do not overlap.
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
  // Written as a negation so that a NaN bound also gives null, as an empty range does.
  if (!(t.lo < t.hi)) return nlohmann::ordered_json();
  return {t.lo, t.hi};
}

// The options keep references into `in`, and the interpolation callback captures it too, so `in`
// must outlive the parse. Where default_str is used it sets just the text shown by --help; the
// real defaults are the initial values in ModelInputs and, for the reference, reference_value.
void add_model_options(CLI::App* app, ModelInputs& in) {
  app->add_option("--spectra", in.spectra,
                  "signal spectra, CSV: long (model,energy,rate[,mass]) or wide "
                  "(energy,<model1>,<model2>,...; a mass is read from names like m=10 or 10GeV); "
                  "or a WIMP model with --target and --masses");
  // Any count up to three: "2 40" or "2..40" in one argument, or a third
  // value, gets the message of load_models, which says how to write it.
  app->add_option("--window", in.window, "energy window LO,HI of the analysis")
      ->delimiter(',')
      ->expected(1, 3)
      ->type_name("LO,HI")
      ->required();
  app->add_option("--efficiency", in.efficiency,
                  "efficiency curve (energy,efficiency in [0,1]), multiplied into every spectrum "
                  "(with --target: against true recoil energy, before the resolution)");
  app->add_option_function<std::string>(
         "--interpolation",
         [&in](const std::string& name) {
           // The IsMember check runs before this callback, so any name other than "log-linear" can
           // only be "linear". A third rule needs a change both here and in that list.
           in.interpolation = name == "log-linear" ? analysis::Interpolation::log_linear
                                                   : analysis::Interpolation::linear;
         },
         "rate between tabulated points: linear (the default; exact trapezoids) or log-linear "
         "(exponential pieces, integrated exactly; needs rates > 0)")
      ->check(CLI::IsMember({"linear", "log-linear"}))
      ->type_name("RULE");
  app->add_option("--reference", in.reference,
                  "the normalisation at which the spectra's rates are given (a cross section, "
                  "...): limits are also stated in its units, reference * limit / mu_ref; with "
                  "--target the WIMP-nucleon cross section in cm^2 of the rates")
      ->default_str("1, or 1e-45 with --target")
      ->check(plain_number());
  app->add_option("--exposure", in.exposure,
                  "exposure multiplied into the rates: a number, or a mass times a time such as "
                  "\"1 t*yr\" or \"1000 kg*day\" (in kg day: rates per kg per day become "
                  "events)")
      ->default_str("1");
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
  add_recoil_options(app, in.recoil);
}

// An option that was not given still has its entry, with an empty path.
std::vector<files::NamedInput> model_input_files(const ModelInputs& in) {
  return {{in.spectra, "the spectra (--spectra)"},
          {in.efficiency, "the efficiency (--efficiency)"}};
}

// The plain settings are checked before the first file is read, so a mistake in an option is
// reported without waiting for large inputs. The digest grows along the way in a fixed order:
// spectra or recoil model, then efficiency, then the numeric settings. Changing that order or the
// text hashed makes shards computed earlier look like another study.
LoadedModels load_models(const ModelInputs& in) {
  check_cl(in.cl);
  check_min_width(in.min_width);
  std::string given;
  for (const auto& w : in.window) given += (given.empty() ? "" : ",") + w;
  double bounds[2] = {0, 0};
  // The size is tested first, so the indexing is valid for a single value such as "2 40", which
  // arrives as one string and is refused here.
  if (in.window.size() != 2 || !read_plain_number(in.window[0], bounds[0]) ||
      !read_plain_number(in.window[1], bounds[1])) {
    throw UsageError("--window '" + given +
                     "': needs LO,HI, two plain numbers with a comma between them (such as "
                     "--window 2,40)");
  }
  LoadedModels out;
  std::uint64_t h = 0;
  out.window = {bounds[0], bounds[1]};
  // The finiteness tests are needed beside the comparison, since 2 < infinity holds. Equal ends
  // such as 5,5 are refused as well.
  if (!std::isfinite(out.window.lo) || !std::isfinite(out.window.hi) ||
      !(out.window.lo < out.window.hi)) {
    throw UsageError(fmt::format("--window {},{}: needs two finite energies LO < HI",
                                 number_text(out.window.lo), number_text(out.window.hi)));
  }
  const double reference = reference_value(in);
  if (!(reference > 0) || !std::isfinite(reference)) {
    throw UsageError("--reference " + number_text(reference) + ": needs a positive number");
  }
  const double exposure = exposure_value(in);
  // Exactly one source must be given. With neither, both sides are true; with both, both sides are
  // false; either way they are equal and the call throws. The message then depends on which case
  // it was.
  if (in.spectra.empty() == !in.recoil.given()) {
    throw UsageError(in.spectra.empty()
                         ? "give the signal spectra: --spectra FILE, or a model with --target "
                           "and --masses"
                         : "--spectra and --target exclude each other");
  }
  std::optional<analysis::Spectrum> efficiency;
  std::string etext;
  if (!in.efficiency.empty()) {
    etext = read_input(in.efficiency);
    const SpectrumTable t = read_efficiency(etext, source_name(in.efficiency));
    try {
      // The efficiency is joined linearly whatever --interpolation says; that option applies to
      // the spectra.
      efficiency.emplace(t.energy, t.rate, analysis::Interpolation::linear);
    } catch (const analysis::SpectrumError& e) {
      throw InputError(source_name(in.efficiency), t.line, e.what());
    }
    check_table_covers(*efficiency, out.window, in, "the efficiency", source_name(in.efficiency),
                       t.line);
  }
  if (in.recoil.given()) {
    // The efficiency belongs to the detector's response: against true
    // recoil energy, before the resolution.
    out.recoil = recoil_settings(in.recoil, efficiency, exposure, reference);
    // out.efficiency stays empty on this path, because the curve is already inside out.recoil and
    // fill_model_settings would otherwise hand it on to be multiplied in a second time.
    out.models = recoil_models(in.recoil, *out.recoil);
    // There is no spectra file to hash, so the JSON record of the model stands in for it. That
    // record is not relied on for the contents of a resolution table, whose bytes are added next.
    h = fnv1a(recoil_json(in.recoil, *out.recoil, in.efficiency).dump());
    if (in.recoil.resolution_table.size()) {
      h = fnv1a(read_input(in.recoil.resolution_table), h);
    }
  } else {
    const std::string text = read_input(in.spectra);
    const std::string source = source_name(in.spectra);
    h = fnv1a(text);
    for (const SpectrumTable& t : read_spectra(text, source)) {
      std::vector<double> rate = t.rate;
      // Exposure is multiplied in before the Spectrum is built, so the models already hold scaled
      // rates and later steps must not apply it again. Recoil models receive it through their
      // settings instead.
      for (double& r : rate) r *= exposure;
      try {
        out.models.push_back(
            {t.name, t.mass, analysis::Spectrum(t.energy, rate, in.interpolation)});
      } catch (const analysis::SpectrumError& e) {
        throw InputError(source, t.line, "spectrum '" + t.name + "': " + e.what());
      }
      check_table_covers(out.models.back().spectrum, out.window, in, "spectrum '" + t.name + "'",
                         source, t.line);
    }
    out.efficiency = efficiency;
  }
  // Plain chaining would see just the joined bytes, so spectra "ab" with efficiency "c" would hash
  // like "a" with "bc". Altering the state between the two files separates such cases.
  if (efficiency) h = fnv1a(etext, h ^ 0x9e3779b97f4a7c15ull);
  // The bars keep neighbouring fields apart: without them 1 and 23 would hash like 12 and 3. A new
  // setting that changes the limits has to be added here, or shards that differ in it would pass
  // as one study.
  h = fnv1a(
      fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", number_text(out.window.lo), number_text(out.window.hi),
                  static_cast<int>(in.interpolation), number_text(reference), number_text(exposure),
                  number_text(in.cl), number_text(in.min_width), in.zero_outside_tables),
      h);
  out.digest = h;
  return out;
}

void add_background_options(CLI::App* app, BackgroundInputs& in, bool required) {
  auto* spectrum = app->add_option(
      "--background", in.spectrum,
      "background spectrum of the observed events: a CSV file (energy,rate); 'flat' on the "
      "window; 'exp:E0', a rate proportional to exp(-E/E0) (E0 in keV; < 0 rises); or with "
      "--target 'wimp:M', the recoil spectrum of a WIMP of M GeV through the same detector");
  app->add_option("--background-model", in.model,
                  "which spectrum of the background file, if it holds several");
  auto* mean = app->add_option_function<double>(
                      "--background-mean",
                      [&in](double mean) {
                        // A callback is used instead of a plain binding so that an explicit mean
                        // of 0 can be told from no mean at all.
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

namespace {

// The number after "exp:" or "wimp:", or nullopt when `text` has another form.
std::optional<double> shape_parameter(const std::string& text, std::string_view prefix) {
  // A text shorter than the prefix simply compares unequal. Once the prefix matches, a bad number
  // throws instead of returning nullopt, so "exp:abc" is never taken for a file name.
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  double v = 0;
  if (!read_plain_number(std::string_view(text).substr(prefix.size()), v)) {
    throw UsageError("--background " + text + ": needs " + std::string(prefix) +
                     (prefix == "exp:" ? "E0, a decay energy such as exp:10 (keV)"
                                       : "M, a WIMP mass such as wimp:6 (GeV)"));
  }
  return v;
}

}  // namespace

// rfind with position 0 matches at the start only, so it is a prefix test. The reserved forms take
// precedence: a file called "flat" has to be given as "./flat". These tests must agree with the
// branches of load_background.
bool background_is_file(const BackgroundInputs& in) {
  return !in.spectrum.empty() && in.spectrum != "flat" && in.spectrum.rfind("exp:", 0) != 0 &&
         in.spectrum.rfind("wimp:", 0) != 0;
}

bool background_is_function(const BackgroundInputs& in) {
  return in.spectrum.rfind("wimp:", 0) == 0;
}

std::string background_name(const BackgroundInputs& in) {
  if (!background_is_file(in)) {
    for (std::string_view prefix : {"exp:", "wimp:"}) {
      if (const auto v = shape_parameter(in.spectrum, prefix)) {
        // The number is parsed and printed again, so different spellings of one value, such as
        // exp:10 and exp:10.0, give the same name.
        return std::string(prefix) + number_text(*v);
      }
    }
    return in.spectrum;
  }
  // The path is left out of the name; the file's contents are told apart by the digest that
  // load_background updates.
  return "file " + in.model;
}

std::string background_description(const BackgroundInputs& in) {
  if (const auto e0 = shape_parameter(in.spectrum, "exp:")) {
    return "exponential, rate proportional to exp(-E / " + number_text(*e0) + ")";
  }
  if (const auto mass = shape_parameter(in.spectrum, "wimp:")) {
    return "the recoil spectrum of a WIMP of " + number_text(*mass) +
           " GeV (target, halo and detector of the signal's model)";
  }
  return in.spectrum == "flat" ? std::string("flat") : source_name(in.spectrum);
}

// The shapes are tried first and whatever is left is opened as a file. The shapes leave `digest`
// as it was, and b.mean is not used here: the spectrum returned is not scaled to the expected
// count.
analysis::Spectrum load_background(const BackgroundInputs& b, const ModelInputs& inputs,
                                   const LoadedModels& loaded, std::uint64_t& digest) {
  const analysis::Window& window = loaded.window;
  if (b.spectrum == "flat") {
    const double e[2] = {window.lo, window.hi}, r[2] = {1, 1};
    return analysis::Spectrum(e, r);
  }
  if (const auto e0 = shape_parameter(b.spectrum, "exp:")) {
    // exp(-E / E0) relative to its value at the window's lower end: two
    // points joined log-linearly are exactly that exponential, with exact
    // integrals and an exact inverse to draw from.
    const double drop = (window.hi - window.lo) / *e0;
    // For the window 2,40 and exp:10 the drop is 3.8, so the rates are 1 and about 0.022; with
    // exp:-10 the second is about 44.7. The bound of 700 keeps the exponential finite and above
    // zero in a double. The negated comparison also catches NaN, and an infinite E0 needs its own
    // test because its drop would be 0.
    if (!(*e0 != 0) || !std::isfinite(*e0) || !(std::fabs(drop) <= 700)) {
      throw UsageError(fmt::format(
          "--background {}: needs a decay energy E0 != 0 with |window width / E0| <= 700 "
          "(the window [{}, {}] spans {} decay lengths)",
          b.spectrum, number_text(window.lo), number_text(window.hi), number_text(drop)));
    }
    const double e[2] = {window.lo, window.hi}, r[2] = {1, std::exp(-drop)};
    return analysis::Spectrum(e, r, analysis::Interpolation::log_linear);
  }
  if (const auto mass = shape_parameter(b.spectrum, "wimp:")) {
    if (!loaded.recoil) {
      throw UsageError("--background " + b.spectrum +
                       ": a WIMP recoil spectrum as background needs the signal's model "
                       "(--target and --masses), whose target and detector it shares");
    }
    try {
      // Reusing the signal's settings gives the background the same exposure, efficiency and
      // resolution handling; the mass is the one thing that differs.
      return analysis::Spectrum(
          models::recoil_spectrum(recoil_target(inputs.recoil), *mass, *loaded.recoil));
    } catch (const models::ModelError& e) {
      throw UsageError("--background " + b.spectrum + ": " + e.what());
    }
  }
  const std::string text = read_input(b.spectrum);
  const std::string source = source_name(b.spectrum);
  digest = fnv1a(text, digest ^ 0x42);
  const auto spectra = read_spectra(text, source);
  // Points into `spectra`, which must stay alive and unchanged until the Spectrum has been built.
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
      // The search runs to the end, so if a name occurred twice the later spectrum would be taken.
      if (s.name == b.model) chosen = &s;
    }
    if (!chosen) {
      throw InputError(source, 0, "no spectrum named '" + b.model + "' (--background-model)");
    }
  }
  try {
    // The rates go in as the file gives them, without the exposure that load_models multiplies
    // into tabulated signal spectra.
    analysis::Spectrum spectrum(chosen->energy, chosen->rate, inputs.interpolation);
    check_table_covers(spectrum, window, inputs, "the background spectrum", source, chosen->line);
    return spectrum;
  } catch (const analysis::SpectrumError& e) {
    throw InputError(source, chosen->line, std::string("background: ") + e.what());
  }
}

}  // namespace uplim::cli
