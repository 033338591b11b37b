/*
 * Turns the recoil options of a command line into the settings and models the commands compute
 * with, and into a record of them. add_recoil_options binds the options to a RecoilInputs; once
 * parsed, recoil_settings checks and converts them, and recoil_models builds one model per mass
 * from the result. recoil_json writes the same settings as JSON, and recoil_description makes its
 * sentences from that JSON alone. Errors of the model library are caught here and thrown again as
 * UsageError or InputError, so that the user reads about options and files.
 */
#include "recoil_inputs.hpp"

#include <fmt/format.h>

#include <cmath>

#include "cli_common.hpp"
#include "input_readers.hpp"
#include "uplim/models/lab_motion.hpp"
#include "uplim/models/target.hpp"

namespace uplim::cli {

// The options keep references to the members of `in`, which must therefore live until the command
// line is parsed. default_str only sets the text that the help shows; the values in force are the
// initializers of RecoilInputs, so a default has to be changed in both places.
void add_recoil_options(CLI::App* app, RecoilInputs& in) {
  const std::string group = "WIMP recoil model";
  app->add_option("--target", in.target,
                  "target material: xenon, argon, germanium, silicon, NaI, CaWO4, CF3I, C3F8, an "
                  "element, a formula such as GeO2, or isotopes with mass fractions such as "
                  "Xe-129:0.5,Xe-131:0.5")
      ->group(group);
  app->add_option("--masses", in.masses,
                  "WIMP masses in GeV: LO:HI:Nlog (N masses evenly in log), LO:HI:N (evenly), both "
                  "to six significant digits, or a list 10,50,100")
      ->group(group);
  app->add_option("--density", in.density, "local dark-matter density, GeV/cm^3")
      ->default_str("0.3")
      ->group(group);
  app->add_option("--v0", in.v0, "most probable speed of the halo's Maxwellian, km/s")
      ->default_str("238")
      ->group(group);
  app->add_option("--v-esc", in.escape_speed, "escape speed in the Galactic frame, km/s")
      ->default_str("544")
      ->group(group);
  app->add_option("--lab-speed", in.lab_speed,
                  "a fixed lab speed through the halo, km/s (instead of the Earth's orbit)")
      ->group(group);
  app->add_option("--date", in.date,
                  "the Earth's velocity on this date, YYYY-MM-DD[THH:MM[:SS]] UTC (default: the "
                  "rate averaged over the year)")
      ->group(group);
  // Left out, the list stays empty, and recoil_settings then keeps the built-in velocity; --helm
  // works the same way.
  app->add_option("--sun-velocity", in.sun_peculiar,
                  "the Sun's peculiar velocity U,V,W in km/s (towards the Galactic centre, "
                  "rotation, north pole); default 11.1,12.24,7.25")
      ->delimiter(',')
      ->expected(3)
      ->group(group);
  app->add_option("--rotation-speed", in.rotation,
                  "rotation speed of the local standard of rest, km/s (default: v0)")
      ->group(group);
  app->add_option("--orbital-speed", in.orbital_speed, "the Earth's mean orbital speed, km/s")
      ->default_str("29.8")
      ->group(group);
  app->add_option("--helm", in.helm,
                  "Helm form factor parameters s,a,c1,c0 in fm (c = c1 A^(1/3) - c0); default "
                  "0.9,0.52,1.23,0.60")
      ->delimiter(',')
      ->expected(4)
      ->group(group);
  app->add_option("--threshold", in.threshold,
                  "energy threshold in keV of true recoil energy: no recoil below it is seen")
      ->default_str("0")
      ->group(group);
  // One or two values: "0.3" leaves B out, and recoil_settings then takes it as 0.
  app->add_option("--resolution", in.resolution,
                  "Gaussian energy resolution sigma(E) = A sqrt(E) + B E in keV: A[,B]")
      ->delimiter(',')
      ->expected(1, 2)
      ->group(group);
  app->add_option("--resolution-table", in.resolution_table,
                  "Gaussian energy resolution as a CSV table energy,sigma in keV")
      ->group(group);
  app->add_option("--accuracy", in.accuracy,
                  "relative accuracy of the adaptive integrals (rates, mu_ref, fractions)")
      ->default_str("1e-6")
      ->group(group);
}

// A colon anywhere in the text selects the range form, otherwise it is read as a list. The result
// holds at least one mass, since an empty text fails as a number, and the callers rely on this
// when they take the first, last or largest entry.
std::vector<double> parse_masses(const std::string& text) {
  // Returns the exception instead of throwing it, so that `throw` stands at the place of the
  // error; the message repeats the whole option with examples.
  auto fail = [&](const std::string& why) {
    return UsageError("--masses " + text + ": " + why +
                      " (for example 5:1000:40log, 10:100:10 or 10,50,100)");
  };
  auto number = [&](const std::string& field) {
    std::size_t used = 0;
    double v = 0;
    try {
      v = std::stod(field, &used);
    } catch (const std::exception&) {
      throw fail("'" + field + "' is not a number");
    }
    // stod stops at the first character it cannot use and accepts "inf" and "nan". Comparing the
    // length used rejects "10x", and isfinite rejects the other two.
    if (used != field.size() || !std::isfinite(v)) throw fail("'" + field + "' is not a number");
    if (!(v > 0)) throw fail("masses must be > 0 GeV");
    return v;
  };
  std::vector<double> out;
  if (text.find(':') != std::string::npos) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at the colons. At the last part `colon` is npos, which as a length means the rest of
    // the text. "5:1000:" gives three parts, the last one empty, and fails below as a count.
    for (;;) {
      const auto colon = text.find(':', start);
      parts.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (parts.size() != 3) throw fail("a range needs LO:HI:N");
    const double lo = number(parts[0]), hi = number(parts[1]);
    std::string count = parts[2];
    bool log = false;
    // The suffix is cut off only when something stands before it: "40log" becomes "40", while a
    // bare "log" stays whole and fails as a count. "lin" may be written out but changes nothing,
    // as even spacing is the default.
    if (count.size() > 3 && count.substr(count.size() - 3) == "log") {
      log = true;
      count.resize(count.size() - 3);
    } else if (count.size() > 3 && count.substr(count.size() - 3) == "lin") {
      count.resize(count.size() - 3);
    }
    std::size_t used = 0;
    long n = 0;
    try {
      n = std::stol(count, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // Trailing characters, as in "40x", make `used` shorter than the text. An empty count passes
    // that comparison with 0 equal to 0, but n is then still 0 and the lower bound rejects it.
    if (used != count.size() || n < 1 || n > 100000) {
      throw fail("'" + parts[2] + "' is not a count of masses from 1 to 100000");
    }
    // One mass is a range without width, so it needs equal ends; from two masses on, the ends must
    // differ and rise.
    if (n > 1 && !(lo < hi)) throw fail("a range needs LO < HI");
    if (n == 1 && lo != hi) throw fail("one mass needs LO = HI");
    for (long i = 0; i < n; ++i) {
      // Tested before the division below, so with n = 1 the divisor n - 1 = 0 is not reached.
      if (i == n - 1) {
        out.push_back(hi);  // the end exactly, not after rounding
        break;
      }
      // t runs from 0 towards 1 over the masses. 10:1000:3log gives t = 0.5 for the middle one, so
      // 10 * 100^0.5 = 100; 10:100:10 gives t = 1/9 for the second, so 10 + 90/9 = 20.
      const double t = static_cast<double>(i) / static_cast<double>(n - 1);
      // Six significant digits, so that a mass reads back from its model's
      // name ("m=7.42554GeV") as the same number.
      const double m = log ? lo * std::pow(hi / lo, t) : lo + (hi - lo) * t;
      out.push_back(std::stod(fmt::format("{:.6g}", m)));
    }
    return out;
  }
  // The list form. An empty entry, as in "10,,50" or after a trailing comma, reaches number() as
  // an empty text and is refused there.
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    out.push_back(number(text.substr(start, comma == std::string::npos ? comma : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Strictly increasing, so a mass given twice is an error too.
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (!(out[i] > out[i - 1])) throw fail("the masses must increase");
  }
  return out;
}

// recoil_models and recoil_json both parse the target through this function, so the models and
// their record rest on the same reading of the text.
models::Target recoil_target(const RecoilInputs& in) {
  try {
    return models::Target::parse(in.target);
  } catch (const models::ModelError& e) {
    throw UsageError(std::string("--target: ") + e.what());
  }
}

// Starts from a default RecoilSpectrumSettings and overwrites what the options give. Options that
// exclude each other are refused before their values are used, and the checks of the model library
// come last, when physics and response are both filled in.
models::RecoilSpectrumSettings recoil_settings(const RecoilInputs& in,
                                               const std::optional<analysis::Spectrum>& efficiency,
                                               double exposure_kg_day, double cross_section) {
  models::RecoilSpectrumSettings s;
  auto& p = s.physics;
  p.halo = {in.density, in.v0, in.escape_speed};
  p.cross_section = cross_section;
  if (in.lab_speed && !in.date.empty()) {
    throw UsageError("--lab-speed and --date exclude each other");
  }
  // With neither --lab-speed nor --date the motion keeps the kind that LabMotion starts with.
  if (in.lab_speed) {
    p.motion.kind = models::LabMotion::Kind::fixed_speed;
    p.motion.speed = *in.lab_speed;
  } else if (!in.date.empty()) {
    p.motion.kind = models::LabMotion::Kind::date;
    try {
      p.motion.day = models::day_from_date(in.date);
    } catch (const models::ModelError& e) {
      throw UsageError(std::string("--date: ") + e.what());
    }
  }
  // An empty list means the option was not given, and the value already in the settings stays.
  if (in.sun_peculiar.size() == 3) {
    p.motion.sun_peculiar = {in.sun_peculiar[0], in.sun_peculiar[1], in.sun_peculiar[2]};
  }
  // Set only when given. Without it the help promises v0 as the rotation speed, so the field is
  // left untouched instead of being filled with a number here.
  if (in.rotation) p.motion.rotation_speed = *in.rotation;
  p.motion.orbital_speed = in.orbital_speed;
  if (in.helm.size() == 4) p.helm = {in.helm[0], in.helm[1], in.helm[2], in.helm[3]};
  s.response.efficiency = efficiency;
  s.response.threshold = in.threshold;
  if (!in.resolution.empty() && !in.resolution_table.empty()) {
    throw UsageError("--resolution and --resolution-table exclude each other");
  }
  // --resolution 0.3 gives a = 0.3 and b = 0; --resolution 0.3,0.01 sets both.
  if (!in.resolution.empty()) {
    s.response.resolution.a = in.resolution[0];
    s.response.resolution.b = in.resolution.size() > 1 ? in.resolution[1] : 0.0;
  }
  if (!in.resolution_table.empty()) {
    const std::string text = read_input(in.resolution_table);
    const std::string source = source_name(in.resolution_table);
    // The file is read with the reader for spectra, so the sigma column arrives in the member
    // called `rate`. A file with more or fewer than one such column does not describe a resolution
    // and is refused.
    const auto tables = read_spectra(text, source);
    if (tables.size() != 1) {
      throw InputError(source, 0, "needs two columns, energy and sigma (keV)");
    }
    try {
      s.response.resolution.table.emplace(tables[0].energy, tables[0].rate);
    } catch (const analysis::SpectrumError& e) {
      throw InputError(source, tables[0].line, std::string("resolution: ") + e.what());
    }
  }
  s.exposure = exposure_kg_day;
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(in.accuracy > 0 && in.accuracy < 0.1)) {
    throw UsageError("--accuracy " + number_text(in.accuracy) +
                     ": needs a relative accuracy above 0 and below 0.1");
  }
  s.accuracy = {in.accuracy, 0};
  try {
    // Both checks need the complete settings, so anything that changes physics or response belongs
    // above them. Their errors carry no option name, as one check covers several options.
    s.physics.check();
    s.response.check();
  } catch (const models::ModelError& e) {
    throw UsageError(e.what());
  }
  return s;
}

// The name becomes the column heading of the mass in the output of `uplim spectra`. parse_masses
// rounds the inner masses of a range to six digits so that they survive being written here and
// read again.
std::string mass_model_name(double mass) {
  return "m=" + number_text(mass) + "GeV";
}

// The models come in the order of parse_masses, one for one, so an index into the result is also
// an index into the masses. run_spectra casts the function held by the Spectrum back to
// models::RecoilSpectrum without a check, so another type put in here would break that cast.
std::vector<analysis::Model> recoil_models(const RecoilInputs& in,
                                           const models::RecoilSpectrumSettings& settings) {
  if (in.masses.empty()) throw UsageError("--target needs --masses");
  const models::Target target = recoil_target(in);
  std::vector<analysis::Model> out;
  for (double m : parse_masses(in.masses)) {
    try {
      out.push_back({mass_model_name(m), m,
                     analysis::Spectrum(models::recoil_spectrum(target, m, settings))});
    } catch (const models::ModelError& e) {
      throw UsageError(e.what());
    }
  }
  return out;
}

// Most values come from the settings and not from the options, so defaults are recorded too. `in`
// supplies the target and masses, which the settings do not hold, and the name of the resolution
// file, of which the settings keep only the table. recoil_description looks these keys up by name,
// so renaming one means changing both functions.
nlohmann::ordered_json recoil_json(const RecoilInputs& in, const models::RecoilSpectrumSettings& s,
                                   const std::string& efficiency_file) {
  using nlohmann::ordered_json;
  const auto& p = s.physics;
  const models::Target target = recoil_target(in);
  ordered_json j;
  j["kind"] = "standard halo, spin-independent";
  j["target"] = target.name();
  ordered_json isotopes = ordered_json::array();
  for (const auto& iso : target.isotopes()) {
    isotopes.push_back({{"isotope", iso.name()},
                        {"atomic_mass_u", iso.atomic_mass},
                        {"mass_fraction", iso.mass_fraction}});
  }
  j["isotopes"] = isotopes;
  j["masses_gev"] = parse_masses(in.masses);
  j["cross_section_cm2"] = p.cross_section;
  j["rate_unit"] = "events/keV/kg/day";
  j["exposure_kg_day"] = s.exposure;
  j["halo"] = {{"density_gev_cm3", p.halo.density},
               {"v0_km_s", p.halo.v0},
               {"escape_speed_km_s", p.halo.escape_speed}};
  ordered_json motion;
  // The kind strings are compared again in recoil_description and have to stay the same in both
  // places.
  switch (p.motion.kind) {
    case models::LabMotion::Kind::fixed_speed:
      motion["kind"] = "fixed lab speed";
      motion["lab_speed_km_s"] = p.motion.speed;
      break;
    case models::LabMotion::Kind::date:
      motion["kind"] = "date";
      motion["date"] = models::date_from_day(p.motion.day);
      break;
    case models::LabMotion::Kind::annual_average:
      motion["kind"] = "annual average";
      break;
  }
  // The velocities of Sun and Earth are recorded only when they enter the lab speed; with a fixed
  // speed the keys are absent, and recoil_description does not ask for them in that case.
  if (p.motion.kind != models::LabMotion::Kind::fixed_speed) {
    motion["sun_peculiar_km_s"] = p.motion.sun_peculiar;
    // Taking the Sun's own V component off its total velocity along the rotation leaves the
    // rotation speed in use, including the case where --rotation-speed was not given.
    motion["rotation_speed_km_s"] = p.motion.sun_velocity(p.halo)[1] - p.motion.sun_peculiar[1];
    motion["orbital_speed_km_s"] = p.motion.orbital_speed;
    motion["orbit_e1"] = p.motion.orbit_e1;
    motion["orbit_e2"] = p.motion.orbit_e2;
  }
  j["lab_motion"] = motion;
  j["helm_fm"] = {{"s", p.helm.s}, {"a", p.helm.a}, {"c1", p.helm.c1}, {"c0", p.helm.c0}};
  ordered_json response;
  // null stands for no efficiency file, which recoil_description words as "efficiency 1".
  response["efficiency"] = efficiency_file.empty() ? ordered_json() : ordered_json(efficiency_file);
  response["threshold_kev"] = s.response.threshold;
  const auto& r = s.response.resolution;
  // The resolution has three shapes: an object with "table", null for none, or an object with a
  // and b. The reader tells them apart by exactly these signs.
  if (r.table) {
    response["resolution"] = {{"table", in.resolution_table}};
  } else if (r.none()) {
    response["resolution"] = ordered_json();
  } else {
    response["resolution"] = {{"a", r.a}, {"b", r.b}, {"sigma_kev", "a*sqrt(E) + b*E"}};
  }
  j["response"] = response;
  j["accuracy"] = s.accuracy.relative;
  return j;
}

// Works from the JSON alone, so the text cannot disagree with the recorded settings. The keys are
// read with at(), which throws when one is missing. The list of masses must not be empty, because
// its first and last entries are printed.
std::vector<std::string> recoil_description(const nlohmann::ordered_json& j) {
  auto num = [&](const nlohmann::ordered_json& v) { return number_text(v.get<double>()); };
  std::string composition;
  for (const auto& iso : j.at("isotopes")) {
    // The separator goes in front of an isotope once something is there, so none trails at the
    // end; the mass fractions are shortened to four digits.
    composition +=
        fmt::format("{}{} {:.4g}", composition.empty() ? "" : ", ",
                    iso.at("isotope").get<std::string>(), iso.at("mass_fraction").get<double>());
  }
  const auto& masses = j.at("masses_gev");
  std::vector<std::string> out;
  out.push_back(fmt::format(
      "signal model: spin-independent WIMP-nucleus recoils in {} ({}); {} mass(es) from {} to {} "
      "GeV; rates at sigma_n = {} cm^2",
      j.at("target").get<std::string>(), composition, masses.size(), num(masses.front()),
      num(masses.back()), num(j.at("cross_section_cm2"))));
  const auto& halo = j.at("halo");
  const auto& motion = j.at("lab_motion");
  std::string lab;
  const std::string kind = motion.at("kind").get<std::string>();
  // A date and the annual average share the branch below, since both carry the velocities of Sun
  // and Earth; only their opening words differ.
  if (kind == "fixed lab speed") {
    lab = "fixed lab speed " + num(motion.at("lab_speed_km_s")) + " km/s";
  } else {
    lab = (kind == "date" ? "the Earth's velocity on " + motion.at("date").get<std::string>()
                          : std::string("averaged over the Earth's orbit")) +
          fmt::format(
              " (Sun's peculiar velocity {},{},{} km/s, rotation {} km/s, orbital speed "
              "{} km/s)",
              num(motion.at("sun_peculiar_km_s")[0]), num(motion.at("sun_peculiar_km_s")[1]),
              num(motion.at("sun_peculiar_km_s")[2]), num(motion.at("rotation_speed_km_s")),
              num(motion.at("orbital_speed_km_s")));
  }
  out.push_back(fmt::format("standard halo: rho0 {} GeV/cm^3, v0 {} km/s, v_esc {} km/s; {}",
                            num(halo.at("density_gev_cm3")), num(halo.at("v0_km_s")),
                            num(halo.at("escape_speed_km_s")), lab));
  const auto& helm = j.at("helm_fm");
  out.push_back(fmt::format("Helm form factor: s {} fm, a {} fm, c = {} A^(1/3) - {} fm",
                            num(helm.at("s")), num(helm.at("a")), num(helm.at("c1")),
                            num(helm.at("c0"))));
  const auto& r = j.at("response");
  const auto& res = r.at("resolution");
  // null is tested first: it contains no "table" either, and would otherwise fall through to
  // at("a"), which throws on null.
  const std::string resolution =
      res.is_null() ? std::string("no energy resolution")
      : res.contains("table")
          ? "Gaussian resolution sigma(E) from " + res.at("table").get<std::string>()
          : fmt::format("Gaussian resolution sigma(E) = {} sqrt(E) + {} E keV", num(res.at("a")),
                        num(res.at("b")));
  out.push_back(fmt::format("detector: {}, threshold {} keV, {}; exposure {} kg day",
                            r.at("efficiency").is_null()
                                ? std::string("efficiency 1")
                                : "efficiency from " + r.at("efficiency").get<std::string>() +
                                      " (true recoil energy, 0 outside its table)",
                            num(r.at("threshold_kev")), resolution, num(j.at("exposure_kg_day"))));
  out.push_back(fmt::format(
      "integrals by adaptive Gauss-Kronrod quadrature of the model to relative accuracy {}",
      num(j.at("accuracy"))));
  return out;
}

}  // namespace uplim::cli
