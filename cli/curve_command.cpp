// uplim curve: the exclusion curve of a family of signal models.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli_common.hpp"
#include "commands.hpp"
#include "input_readers.hpp"
#include "model_inputs.hpp"
#include "progress_bar.hpp"
#include "uplim/analysis/curve.hpp"
#include "uplim/core.hpp"

namespace uplim::cli {

namespace {

// Holds what the command line gives for one exclusion curve; CLI11 fills it and run_curve reads
// it. From there control runs in one direction: check the options, check the output path, load
// models, background, events and tables, compute the curve, warn on stderr, and hand three
// renderers of the same result to write_result. Defaults here are what run_curve sees when an
// option is not given.
struct CurveOptions {
  ModelInputs models;
  BackgroundInputs background;
  std::string events;
  std::string events_column;
  bool no_events = false;
  Format format = Format::summary;
  std::string output;
  bool no_progress = false;
  TableChoice tables;
};

// Checks that need no file come first, then the output path, then the loading and the computation,
// so a wrong option or an unwritable output is reported before any long work.
void run_curve(const CurveOptions& o) {
  // Exactly one of --events and --no-events must be given: an analysis without events is a valid
  // result with its own limit, so a forgotten file must not pass for one.
  if (o.events.empty() && !o.no_events) {
    throw UsageError("--events FILE is required (or --no-events for an analysis that saw none)");
  }
  if (!o.events.empty() && o.no_events)
    throw UsageError("--events and --no-events exclude each other");
  const bool known = !o.background.spectrum.empty();
  // Both or neither: a mean without a spectrum gives known false and mean_given true, a spectrum
  // without a mean the reverse, and each is refused.
  if (known != o.background.mean_given) {
    throw UsageError(
        "a known background needs both its spectrum and its mean: --background "
        "FILE|flat|exp:E0|wimp:M and --background-mean MU");
  }
  // Written as !(mean >= 0) because a NaN fails every comparison and so is caught as well;
  // isfinite refuses infinity. A mean of 0 is accepted.
  if (known && (!(o.background.mean >= 0) || !std::isfinite(o.background.mean))) {
    throw UsageError("--background-mean " + number_text(o.background.mean) +
                     ": the expected background count must be a number >= 0");
  }
  // Collects the files this run reads, with the option that named each, so that -o cannot
  // overwrite one of them. A background such as flat or exp:E0 is no file and is left out.
  auto inputs = model_input_files(o.models);
  if (!o.no_events) inputs.push_back({o.events, "the events (--events)"});
  if (background_is_file(o.background)) {
    inputs.push_back({o.background.spectrum, "the background (--background)"});
  }
  refuse_output_over_inputs(o.output, "-o", inputs, &o.tables);
  check_writable(o.output);
  const LoadedModels loaded = load_models(o.models);
  std::optional<analysis::Spectrum> background;
  if (known) {
    // load_background wants a digest to work on; the curve does not record one, so this local is
    // dropped. run_expected passes its study's digest instead.
    std::uint64_t digest = 0;
    background = load_background(o.background, o.models, loaded, digest);
  }
  // Stays empty with --no-events, and the curve is then computed from zero events.
  std::vector<double> energies;
  if (!o.no_events) {
    energies = read_number_column(
                   read_input(o.events), source_name(o.events), o.events_column,
                   {"--events-column", "for an analysis that saw no event, give --no-events"})
                   .values;
  }
  const LoadedTables tables = load_tables(o.tables);

  // The background is set only when one is known; otherwise the settings keep their defaults and
  // the analysis has no background to subtract.
  analysis::CurveSettings settings;
  fill_model_settings(settings, o.models, loaded);
  if (known) {
    settings.background = background;
    settings.background_mean = o.background.mean;
  }
  // With fewer than 20 models the bar stays off even without --no-progress.
  ProgressBar bar("uplim curve", !o.no_progress && loaded.models.size() >= 20);
  const analysis::Curve curve = analysis::exclusion_curve(
      tables.tables, loaded.models, energies, settings,
      [&](std::uint64_t done, std::uint64_t total) { bar.update(done, total); });
  bar.finish();
  const auto& ev = curve.events;
  // The notes from here on go to stderr, so that a JSON or CSV result on standard output stays
  // parseable.
  if (!ev.was_sorted) {
    std::cerr << fmt::format(
        "uplim curve: the events of {} were not in increasing energy; "
        "sorted them\n",
        source_name(o.events));
  }
  // Dropped events do not enter the limits. The total printed is the number read, energies.size(),
  // while ev.energies holds just those inside the window.
  if (ev.dropped() > 0) {
    std::cerr << fmt::format(
        "uplim curve: {} of {} events lie outside the window [{}, {}] "
        "({} below, {} above) and are not events of this analysis\n",
        ev.dropped(), energies.size(), number_text(settings.window.lo),
        number_text(settings.window.hi), ev.below, ev.above);
  }
  const std::string zero_note = zero_outside_note(loaded, o.models);
  if (!zero_note.empty()) std::cerr << "uplim curve: " << zero_note << "\n";
  std::size_t insensitive = 0;
  // Adds a bool as 0 or 1, so the sum counts the models without sensitivity.
  for (const auto& p : curve.points) insensitive += !p.sensitive;
  if (insensitive > 0) {
    std::cerr << fmt::format(
        "uplim curve: {} model(s) expect no signal in the window: "
        "no sensitivity, no limit\n",
        insensitive);
  }

  // For a model given as a function: the largest estimated error of any
  // integral (mu_ref and the fractions, relative to mu_ref) and how many
  // points had an integral that missed the accuracy asked for.
  double integration_error = 0;
  // Both numbers are gathered once here because the warning below and the summary state them; the
  // JSON and CSV give the values of each model instead.
  std::size_t unconverged = 0;
  for (const auto& p : curve.points) {
    integration_error = std::max(integration_error, p.integration_error);
    unconverged += !p.integration_converged;
  }
  const std::string model_lines = model_summary(o.models);
  if (unconverged > 0) {
    std::cerr << fmt::format(
        "uplim curve: {} model(s) have an integral that missed the accuracy {} (largest "
        "estimated error {:.2g} of mu_ref)\n",
        unconverged, number_text(o.models.recoil.accuracy), integration_error);
  }

  // The three renderers capture the locals of run_curve by reference, so they must be called
  // before it returns, which write_result at the end does.
  ResultText result;
  result.json = [&] {
    nlohmann::ordered_json j;
    j["tables"] = tables_json(tables);
    add_model_settings_json(j, o.models, settings.window);
    // An efficiency or background that was not given is written as null, so the key is present in
    // every result.
    j["efficiency"] = o.models.efficiency.empty() ? nlohmann::ordered_json()
                                                  : nlohmann::ordered_json(o.models.efficiency);
    j["background"] = known ? nlohmann::ordered_json{{"spectrum", background_name(o.background)},
                                                     {"mean", o.background.mean}}
                            : nlohmann::ordered_json();
    // background->function() is dereferenced only under this test: a background from a file or
    // none at all has no rate function to describe.
    if (known && background_is_function(o.background)) {
      j["background"]["description"] = background->function()->description();
      j["background"]["integration_error"] = curve.background_integration_error;
      j["background"]["integration_converged"] = curve.background_integration_converged;
    }
    j["events"] = {{"used", ev.energies.size()},
                   {"below_window", ev.below},
                   {"above_window", ev.above},
                   {"sorted_for_user", !ev.was_sorted},
                   {"energies", ev.energies}};
    j["models"] = nlohmann::json::array();
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
      const auto& p = curve.points[i];
      nlohmann::ordered_json x;
      x["model"] = p.model;
      // A model without a mass carries NaN, which JSON cannot express, so it becomes null.
      x["mass"] = std::isnan(p.mass) ? nlohmann::ordered_json() : nlohmann::ordered_json(p.mass);
      x["mu_ref"] = p.mu_ref;
      x["status"] = std::string(p.status);
      x["zero_outside_table"] = p.zero_outside_table;
      if (p.zero_outside_table) x["tabulated"] = tabulated_json(p.tabulated);
      // Index i ties a point to its model: this relies on exclusion_curve returning the points in
      // the order of loaded.models. Tabulated spectra get no integration keys.
      if (!loaded.models[i].spectrum.is_table()) {
        x["integration_error"] = p.integration_error;
        x["integration_converged"] = p.integration_converged;
      }
      // The limit keys are absent for a model without sensitivity; a reader has to look at status
      // before asking for limit_events.
      if (p.sensitive) {
        x["limit_events"] = p.limit_events;
        x["limit_reference"] = p.limit_reference;
        x["interval_energy"] = {p.interval_lower_energy, p.interval_upper_energy};
        x["interval_fractions"] = {p.limit.lower_fraction, p.limit.upper_fraction};
        x["m"] = p.limit.m;
        x["cmax"] = p.limit.cmax;
        x["threshold"] = p.limit.threshold;
        x["iflag"] = p.limit.flags.iflag();
        x["flags"] = flags_json(p.limit.flags);
      }
      j["models"].push_back(x);
    }
    return j;
  };
  result.csv = [&] {
    std::string out =
        "model,mass,mu_ref,limit_events,limit_reference,interval_lower_energy,"
        "interval_upper_energy,m,iflag,flags,status,tabulated_lower,tabulated_upper,"
        "integration_error,integration_converged\n";
    // One row per model in the order of the header. The tabulated string brings its own leading
    // comma, which is why the formats below put no comma between the status and it.
    for (const auto& p : curve.points) {
      // The integrals' estimated error closes the row (0 for tables: exact).
      const std::string tabulated =
          (p.tabulated.lo < p.tabulated.hi
               ? fmt::format(",{},{}", number_text(p.tabulated.lo), number_text(p.tabulated.hi))
               : std::string(",,")) +
          fmt::format(",{},{}", number_text(p.integration_error), p.integration_converged);
      // Without sensitivity there is no limit or interval to print, so those cells stay empty
      // while mass, mu_ref, status and the closing cells are still filled.
      if (!p.sensitive) {
        out += fmt::format("{},{},{},,,,,,,,{}{}\n", p.model, mass_text(p.mass),
                           number_text(p.mu_ref), p.status, tabulated);
        continue;
      }
      out += fmt::format("{},{},{},{},{},{},{},{},{},{},{}{}\n", p.model, mass_text(p.mass),
                         number_text(p.mu_ref), number_text(p.limit_events),
                         number_text(p.limit_reference), number_text(p.interval_lower_energy),
                         number_text(p.interval_upper_energy), p.limit.m, p.limit.flags.iflag(),
                         flag_list(p.limit.flags), p.status, tabulated);
    }
    return out;
  };
  result.summary = [&] {
    std::string out = fmt::format(
        "exclusion curve at CL {}, smallest width {}, window [{}, {}], {} "
        "interpolation\n",
        number_text(settings.cl), number_text(settings.min_width), number_text(settings.window.lo),
        number_text(settings.window.hi), analysis::interpolation_name(o.models.interpolation));
    out += fmt::format("{} events in the window{}; reference {}; tables {}\n", ev.energies.size(),
                       ev.dropped() ? fmt::format(" ({} outside, not used)", ev.dropped()) : "",
                       number_text(settings.reference), tables.description());
    out += known ? fmt::format("known background: {} expected events, spectrum {}\n",
                               number_text(o.background.mean), background_description(o.background))
                 : std::string();
    if (known && background_is_function(o.background)) {
      out += fmt::format(
          "background: largest estimated integration error {:.2g} of its integral on the "
          "window{}\n",
          curve.background_integration_error,
          curve.background_integration_converged ? "" : " (an integral missed the accuracy)");
    }
    // This newline is the blank line before the table. The inserts below go in at size() - 1, just
    // ahead of it, so with \"...\\n\\n\" at the end the model lines land after the header lines
    // and the blank line stays last. The second insert uses the new size and therefore follows the
    // first.
    out += "\n";
    if (!model_lines.empty()) {
      out.insert(out.size() - 1, model_lines);
      out.insert(
          out.size() - 1,
          fmt::format("largest estimated integration error {:.2g} of mu_ref{}\n", integration_error,
                      unconverged ? fmt::format(" ({} model(s) missed the accuracy)", unconverged)
                                  : std::string()));
    }
    if (!zero_note.empty()) out += zero_note + "\n\n";
    out += fmt::format("{:<16} {:>10} {:>11} {:>11} {:>12}  {:<23} {}\n", "model", "mass", "mu_ref",
                       "UL events", "UL reference", "deciding interval", "status");
    for (const auto& p : curve.points) {
      // Dashes take the place of the numbers, with the same column widths as the full row below,
      // so both kinds of row line up.
      if (!p.sensitive) {
        out += fmt::format("{:<16} {:>10} {:>11.4g} {:>11} {:>12}  {:<23} {}\n", p.model,
                           mass_text(p.mass), p.mu_ref, "-", "-", "-", p.status);
        continue;
      }
      // A NaN lower energy means there is no deciding interval to show, and the cell gets a dash.
      // Flags, if there are some, are appended to the status after a colon.
      out += fmt::format(
          "{:<16} {:>10} {:>11.4g} {:>11.4f} {:>12.4g}  {:<23} {}\n", p.model, mass_text(p.mass),
          p.mu_ref, p.limit_events, p.limit_reference,
          std::isnan(p.interval_lower_energy)
              ? std::string("-")
              : fmt::format("{:.4g} to {:.4g}", p.interval_lower_energy, p.interval_upper_energy),
          p.limit.flags.empty() ? std::string(p.status)
                                : std::string(p.status) + ": " + flag_list(p.limit.flags));
    }
    std::size_t beyond = 0;
    // Counts the models whose limit is 0 because of the background, so that the reader does not
    // take that 0 for a strong exclusion.
    for (const auto& p : curve.points) beyond += p.status == analysis::kStatusBackgroundExceedsData;
    if (beyond > 0) {
      out += fmt::format(
          "\n{} of {} models: no upper limit is set, the known background alone (mean {}) "
          "exceeds what was seen (limit 0, Iflag 192)\n",
          beyond, curve.points.size(), number_text(settings.background_mean));
    }
    return out;
  };
  write_result(o.output, o.format, result, "uplim curve", tables);
}

}  // namespace

// Options are bound to fields of a shared CurveOptions. The callback holds its own shared_ptr,
// which keeps them alive until CLI11 has parsed the arguments and calls run_curve.
void add_curve_command(CLI::App& app) {
  auto o = std::make_shared<CurveOptions>();
  CLI::App* sub = app.add_subcommand(
      "curve", "exclusion curve: the limit of each signal model from observed event energies");
  sub->add_option("--events", o->events,
                  "observed event energies: one a line, or CSV with a header (--events-column); "
                  "- for standard input");
  sub->add_option("--events-column", o->events_column, "column of the energies in a CSV file");
  sub->add_flag("--no-events", o->no_events, "the analysis saw no event");
  add_model_options(sub, o->models);
  add_background_options(sub, o->background, false);
  add_output_options(sub, o->format, o->output);
  sub->add_flag("--no-progress", o->no_progress, "no progress bar");
  add_table_options(sub, o->tables);
  sub->footer(
      "Example (examples/ in the source tree):\n"
      "  uplim curve --events examples/events.txt --spectra examples/spectra.csv \\\n"
      "      --window 2,40 --reference 1e-45 --cl 0.9 --format csv -o curve.csv");
  sub->callback([o] { run_curve(*o); });
}

}  // namespace uplim::cli
