// uplim expected and uplim merge: sensitivity bands from background-only
// experiments, on one machine or split into shards and merged.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "campaign/shard_split.hpp"
#include "cli_common.hpp"
#include "commands.hpp"
#include "input_readers.hpp"
#include "limits_file.hpp"
#include "model_inputs.hpp"
#include "progress_bar.hpp"
#include "uplim/analysis/curve.hpp"
#include "uplim/analysis/expected.hpp"
#include "uplim/analysis/power_constraint.hpp"
#include "uplim/core.hpp"

namespace uplim::cli {

namespace {

using nlohmann::ordered_json;

// Holds the options of a sensitivity study; CLI11 fills it and run_expected reads it. A run
// simulates background-only experiments and describes itself in a JSON study beside the raw
// limits. A whole run goes on to print its band through band_output, while a shard stops at the
// raw limits. run_merge reads such files back, checks that they belong to one study and cover it
// without gap or overlap, and calls the same band_output, which therefore takes everything it
// needs from the Study and nothing from these options.
struct ExpectedOptions {
  ModelInputs models;
  BackgroundInputs background;
  bool known_background = false;
  std::string events;  // observed energies: the band then also gives the power-constrained limit
  std::string events_column;
  double power_constraint = analysis::kPowerConstraintProbability;
  std::uint64_t experiments = 1000;
  std::uint64_t seed = 1;
  unsigned threads = 0;
  std::string shard;
  std::string limits_file;
  Format format = Format::summary;
  std::string output;
  bool no_progress = false;
  TableChoice tables;
};

// The parts may be given in any order for uplim expected: run_merge sorts them by their first
// experiment.
struct MergeOptions {
  std::vector<std::string> parts;
  Format format = Format::summary;
  std::string output;
};

// A number of the band, or null (JSON) / empty (CSV) where there is none: an
// interval open on one side, an error that would mean nothing.
ordered_json band_number(double v) {
  // isfinite is false for NaN and for both infinities, so an undefined error and an open side take
  // the same path.
  return std::isfinite(v) ? ordered_json(v) : ordered_json();
}
std::string band_text(double v) {
  return std::isfinite(v) ? number_text(v) : std::string();
}

// "2.305 .. 2.590", with -inf or inf for an open side.
std::string interval_text(const analysis::QuantileEstimate& q) {
  auto side = [](double v) {
    return std::isfinite(v) ? fmt::format("{:.3f}", v) : fmt::format("{}", v);
  };
  return side(q.lower) + " .. " + side(q.upper);
}

// The largest estimated integration error of the models and how many missed
// their accuracy: the band states them for models given by rate functions.
struct IntegrationSummary {
  bool models = false;      // the signal models are rate functions
  bool background = false;  // so is the background
  double largest = 0;
  std::size_t unconverged = 0;
};

// Works from the study's JSON and not from the command line, so a merged study gets the same
// answer as one just computed.
IntegrationSummary integration_summary(const Study& s) {
  IntegrationSummary out;
  out.models = s.settings.contains("signal_model");
  // rfind with position 0 tests for a prefix: \"wimp:50\" matches, \"flat\" does not, and a study
  // without the key falls back to the empty text, which does not match either.
  out.background = s.settings.value("background", "").rfind("wimp:", 0) == 0;
  // Runs over the stored errors, not over the models: when none are stored, the result stays at 0
  // error and 0 misses.
  for (std::size_t m = 0; m < s.limits.integration_error.size(); ++m) {
    out.largest = std::max(out.largest, s.limits.integration_error[m]);
    out.unconverged += !s.limits.integration_converged[m];
  }
  return out;
}

// The band of every model from all experiments of the study.
std::string band_output(const Study& s, Format format) {
  // Required keys are read with at(), which throws when one is missing; keys that may be absent
  // use value() with a default or contains().
  const double reference = s.settings.at("reference").get<double>();
  const IntegrationSummary integration = integration_summary(s);
  const std::uint64_t experiments = s.limits.count;
  // The order must be that of band_quantiles, from the lowest quantile to the highest: the code
  // below takes index 2 for the median, 1 and 3 for the 16-84 % band, 0 and 4 for the outer one.
  static const char* const kNames[5] = {"minus2", "minus1", "median", "plus1", "plus2"};
  // One model's results, computed once and shared by the three renderers. Without sensitivity q
  // and pcl keep their initial values and must not be printed.
  struct Row {
    bool sensitive;
    std::array<analysis::QuantileEstimate, 5> q;
    analysis::PowerConstrainedLimit pcl;  // with observed events
  };
  // The observed limits of the same models (null without sensitivity), when
  // the study has observed events: each beside its power-constrained limit.
  const ordered_json* observed =
      s.settings.contains("observed") ? &s.settings.at("observed") : nullptr;
  const double probability = observed ? observed->at("power_constraint").get<double>()
                                      : analysis::kPowerConstraintProbability;
  std::vector<Row> rows;
  for (std::size_t m = 0; m < s.names.size(); ++m) {
    // A positive mu_ref is what makes the later division reference / mu_ref valid, and at least
    // one experiment is needed to take quantiles from. Every use of q, pcl or the scale below
    // depends on this flag.
    Row row{s.limits.mu_ref[m] > 0 && experiments > 0, {}, {}};
    if (row.sensitive) {
      row.q = analysis::band_quantiles(s.limits.limits[m]);
      if (observed) {
        // The observed limit is stored as null for a model without sensitivity, and get<double>()
        // throws on null, so this read has to stay inside the check above. Position m pairs it
        // with the model.
        row.pcl = analysis::power_constrained_limit(observed->at("limits").at(m).get<double>(),
                                                    s.limits.limits[m], probability);
      }
    }
    rows.push_back(row);
  }
  ResultText result;
  result.json = [&] {
    ordered_json j;
    j["study"] = s.settings;
    j["experiments"] = experiments;
    // Without experiments the mean is given as 0 instead of dividing 0 by 0.
    j["mean_events"] = experiments ? static_cast<double>(s.limits.total_events) / experiments : 0.0;
    j["quantiles"] = analysis::kBandProbabilities;
    j["interval_level"] = analysis::kQuantileIntervalLevel;
    if (integration.background) {
      j["background_integration_error"] = s.limits.background_integration_error;
      j["background_integration_converged"] = s.limits.background_integration_converged;
    }
    j["models"] = ordered_json::array();
    for (std::size_t m = 0; m < rows.size(); ++m) {
      ordered_json x;
      x["model"] = s.names[m];
      x["mass"] = std::isnan(s.masses[m]) ? ordered_json() : ordered_json(s.masses[m]);
      x["mu_ref"] = s.limits.mu_ref[m];
      x["status"] = rows[m].sensitive ? std::string(analysis::kStatusOk)
                                      : std::string(analysis::kStatusNoSensitivity);
      x["failed_searches"] = s.limits.failed[m];
      if (integration.models && m < s.limits.integration_error.size()) {
        x["integration_error"] = s.limits.integration_error[m];
        x["integration_converged"] = static_cast<bool>(s.limits.integration_converged[m]);
      }
      if (rows[m].sensitive) {
        // Converts events to reference units: a signal at the reference expects mu_ref events.
        // With reference 1e-45 and mu_ref 2, a limit of 3 events is 3 * 1e-45 / 2 = 1.5e-45.
        const double scale = reference / s.limits.mu_ref[m];
        for (int k = 0; k < 5; ++k) {
          const auto& q = rows[m].q[static_cast<std::size_t>(k)];
          // Writes each quantile twice, under \"events\" with factor 1 and under \"reference\"
          // with the scale. Scaling before band_number is harmless: an infinite bound times a
          // positive factor is still infinite and becomes null.
          for (const auto& [unit, f] : {std::pair{"events", 1.0}, std::pair{"reference", scale}}) {
            x[unit][kNames[k]] = {{"value", q.value * f},
                                  {"lower", band_number(q.lower * f)},
                                  {"upper", band_number(q.upper * f)},
                                  {"error", band_number(q.error * f)}};
          }
        }
        if (observed) {
          const auto& p = rows[m].pcl;
          x["observed"] = {{"events", p.observed}, {"reference", p.observed * scale}};
          x["power_constrained"] = {{"probability", p.probability},
                                    {"constraint_events",
                                     {{"value", p.constraint.value},
                                      {"lower", band_number(p.constraint.lower)},
                                      {"upper", band_number(p.constraint.upper)},
                                      {"error", band_number(p.constraint.error)}}},
                                    {"events", p.limit},
                                    {"reference", p.limit * scale},
                                    {"constrained", p.constrained}};
        }
      }
      j["models"].push_back(x);
    }
    return j;
  };
  result.csv = [&] {
    std::string out = "model,mass,mu_ref,status,experiments,failed_searches";
    // All five quantiles in events come first, then all five in reference units, four columns
    // each. For example, median and events give median_events, median_events_error,
    // median_events_lower and median_events_upper. The row loops below have to keep this order.
    for (const char* unit : {"events", "reference"}) {
      for (const char* n : kNames) {
        out += fmt::format(",{0}_{1},{0}_{1}_error,{0}_{1}_lower,{0}_{1}_upper", n, unit);
      }
    }
    if (observed) {
      out +=
          ",observed_events,observed_reference,power_constraint,constraint_events,"
          "constraint_events_error,constraint_events_lower,constraint_events_upper,"
          "power_constrained_events,power_constrained_reference,constrained";
    }
    if (integration.models) out += ",integration_error,integration_converged";
    out += "\n";
    for (std::size_t m = 0; m < rows.size(); ++m) {
      out += fmt::format("{},{},{},{},{},{}", s.names[m], mass_text(s.masses[m]),
                         number_text(s.limits.mu_ref[m]),
                         rows[m].sensitive ? analysis::kStatusOk : analysis::kStatusNoSensitivity,
                         experiments, s.limits.failed[m]);
      // The first pass prints events, the second reference units, as in the header. The 0.0 for a
      // model without sensitivity only avoids the division; its cells are left empty and the
      // factor is not used.
      for (double scale : {1.0, rows[m].sensitive ? reference / s.limits.mu_ref[m] : 0.0}) {
        for (const auto& q : rows[m].q) {
          out += rows[m].sensitive
                     ? fmt::format(",{},{},{},{}", number_text(q.value * scale),
                                   band_text(q.error * scale), band_text(q.lower * scale),
                                   band_text(q.upper * scale))
                     : std::string(",,,,");
        }
      }
      if (observed) {
        const auto& p = rows[m].pcl;
        const double scale = rows[m].sensitive ? reference / s.limits.mu_ref[m] : 0.0;
        // Here, unlike in the quantile columns, events and reference units stand side by side; the
        // constraint's own error and bounds are given in events only.
        out += rows[m].sensitive
                   ? fmt::format(",{},{},{},{},{},{},{},{},{},{}", number_text(p.observed),
                                 number_text(p.observed * scale), number_text(p.probability),
                                 number_text(p.constraint.value), band_text(p.constraint.error),
                                 band_text(p.constraint.lower), band_text(p.constraint.upper),
                                 number_text(p.limit), number_text(p.limit * scale), p.constrained)
                   : std::string(",,,,,,,,,");
      }
      if (integration.models) {
        out += fmt::format(",{},{}", number_text(s.limits.integration_error.at(m)),
                           static_cast<bool>(s.limits.integration_converged.at(m)));
      }
      out += "\n";
    }
    return out;
  };
  result.summary = [&] {
    // Everything in this heading comes from the study's settings, so a merged band is headed like
    // a single run.
    std::string out = fmt::format(
        "expected limits at CL {} from {} background-only experiments "
        "(background mean {}, spectrum {}{}, seed {})\n",
        number_text(s.settings.at("cl").get<double>()), experiments,
        number_text(s.settings.at("background_mean").get<double>()),
        // "flat", "exp:E0", "wimp:M", or "file" and the spectrum's name.
        [&] {
          // Trailing spaces are cut so that the text after the name, a comma or the closing words,
          // follows it directly.
          std::string name = s.settings.value("background", "flat");
          while (!name.empty() && name.back() == ' ') name.pop_back();
          return name;
        }(),
        s.settings.value("known_background", false) ? ", known to the analysis" : "",
        s.settings.at("seed").get<std::uint64_t>());
    out += fmt::format(
        "limits in events (and in reference units, reference {}); band: median, "
        "16-84 %, 2.5-97.5 %\n",
        number_text(reference));
    out += model_summary(s.settings);
    if (integration.models) {
      out += fmt::format(
          "largest estimated integration error {:.2g} of mu_ref{}\n", integration.largest,
          integration.unconverged
              ? fmt::format(" ({} model(s) missed the accuracy)", integration.unconverged)
              : std::string());
    }
    if (integration.background) {
      out += fmt::format(
          "background: largest estimated integration error {:.2g} of its integral on the "
          "window{}\n",
          s.limits.background_integration_error,
          s.limits.background_integration_converged ? "" : " (an integral missed the accuracy)");
    }
    if (s.settings.value("outside_tables", "error") == "zero") {
      out += "rates taken as 0 where the window reaches beyond a table (--zero-outside-tables)\n";
    }
    if (observed) {
      out += fmt::format(
          "observed limits from {}; power-constrained: not below the {} quantile of the "
          "band (the observed limit stands beside it)\n",
          observed->at("events").get<std::string>(), number_text(probability));
    }
    out += "\n";
    out += fmt::format("{:<16} {:>10} {:>10} {:>18} {:>19} {:>19} {:>12}", "model", "mass",
                       "mu_ref", "median (error)", "16% .. 84%", "2.5% .. 97.5%", "median ref");
    // The two extra columns exist only with observed events; the row format below adds its
    // matching cells under the same condition.
    out += observed ? fmt::format(" {:>10} {:>10}\n", "observed", "power-con.") : "\n";
    for (std::size_t m = 0; m < rows.size(); ++m) {
      if (!rows[m].sensitive) {
        out += fmt::format("{:<16} {:>10} {:>10.4g}  {}\n", s.names[m], mass_text(s.masses[m]),
                           s.limits.mu_ref[m], analysis::kStatusNoSensitivity);
        continue;
      }
      // Besides the band itself, the row shows the median's error in brackets, or (-) when it is
      // NaN, and the median once more in reference units.
      const auto& q = rows[m].q;
      out += fmt::format(
          "{:<16} {:>10} {:>10.4g} {:>18} {:>19} {:>19} {:>12.4g}{}{}\n", s.names[m],
          mass_text(s.masses[m]), s.limits.mu_ref[m],
          std::isnan(q[2].error) ? fmt::format("{:.3f} (-)", q[2].value)
                                 : fmt::format("{:.3f} ({:.3f})", q[2].value, q[2].error),
          fmt::format("{:.3f} .. {:.3f}", q[1].value, q[3].value),
          fmt::format("{:.3f} .. {:.3f}", q[0].value, q[4].value),
          q[2].value * reference / s.limits.mu_ref[m],
          observed ? fmt::format(" {:>10.3f} {:>10}", rows[m].pcl.observed,
                                 fmt::format("{:.3f}{}", rows[m].pcl.limit,
                                             rows[m].pcl.constrained ? "*" : " "))
                   : "",
          s.limits.failed[m] ? fmt::format("  ({} failed searches)", s.limits.failed[m]) : "");
    }
    if (observed) {
      out +=
          "\nobserved and power-constrained limits in events; * : the constraint set the limit\n";
    }
    // The second table gives, for each quantile, the interval that the finite number of
    // experiments leaves for it. Models without sensitivity are skipped, having been named in the
    // first table.
    out += fmt::format(
        "\n68.27 % intervals of each quantile (in events) from the order statistics, valid "
        "whatever the\ndistribution of the limits; the median's error above is half its "
        "interval, '-' where that is no\nstandard error (the limits cluster near the median, or "
        "the experiments are too few)\n\n{:<16} {:>19} {:>19} {:>19} {:>19} {:>19}\n",
        "model", "2.5%", "16%", "median", "84%", "97.5%");
    for (std::size_t m = 0; m < rows.size(); ++m) {
      if (!rows[m].sensitive) continue;
      out += fmt::format("{:<16}", s.names[m]);
      for (const auto& q : rows[m].q) out += fmt::format(" {:>19}", interval_text(q));
      out += "\n";
    }
    return out;
  };
  return render(format, result);
}

// Runs the study in stages whose order matters: option checks, output checks, loading, the memory
// estimate, the description of the study, the observed limits, and last the simulation. The study
// has to be complete before the raw limits are written, since run_merge compares it between
// shards.
void run_expected(const ExpectedOptions& o) {
  // The negated comparison also refuses NaN, which fails every comparison; isfinite refuses
  // infinity. Zero is allowed.
  if (!(o.background.mean >= 0) || !std::isfinite(o.background.mean)) {
    throw UsageError("--background-mean " + number_text(o.background.mean) +
                     ": the expected background count must be a number >= 0");
  }
  if (o.experiments == 0) throw UsageError("--experiments 0: needs at least one experiment");
  // Refused up front, as larger means would produce experiments with more events than the limit
  // calculation accepts. The message rounds the bound down, so the value it names is itself
  // allowed.
  if (o.background.mean > analysis::max_background_mean()) {
    throw UsageError(fmt::format(
        "--background-mean {}: its experiments would hold more than the {} events a limit "
        "takes; at most {:.0f}",
        number_text(o.background.mean), analysis::kMaxExperimentEvents,
        std::floor(analysis::max_background_mean())));
  }
  if (o.threads > kMaxThreads) {
    throw UsageError(
        fmt::format("--threads {}: at most {} worker threads", o.threads, kMaxThreads));
  }
  // The bounds are exclusive, so 0 and 1 are refused, and NaN fails the test too.
  if (!(o.power_constraint > 0 && o.power_constraint < 1)) {
    throw UsageError("--power-constraint " + number_text(o.power_constraint) +
                     ": needs a quantile of the band in (0, 1), such as 0.16 (the -1 sigma line)");
  }
  if (o.events.empty() && !o.events_column.empty()) {
    throw UsageError("--events-column needs --events FILE");
  }
  // Without --shard this is shard 0 of 1, the whole study, so the code below needs no separate
  // case.
  std::uint64_t shard_k = 0, shard_n = 1;
  if (!o.shard.empty()) {
    const auto shard = campaign::parse_shard(o.shard);
    if (!shard) throw UsageError("--shard " + o.shard + ": needs K/N with 0 <= K < N");
    shard_k = shard->k;
    shard_n = shard->n;
    // A shard produces raw limits for a later merge, not a result to read, so it must go to a
    // named file and not to standard output.
    if (o.output.empty() || o.output == "-") {
      throw UsageError("--shard " + o.shard + " needs --output FILE for the shard's limits");
    }
  }
  auto inputs = model_input_files(o.models);
  if (background_is_file(o.background)) {
    inputs.push_back({o.background.spectrum, "the background (--background)"});
  }
  refuse_output_over_inputs(o.output, "-o", inputs, &o.tables);
  refuse_output_over_inputs(o.limits_file, "--limits", inputs, &o.tables);
  // weakly_canonical also resolves paths that do not exist yet, so band.json and ./band.json are
  // seen as one file before either is created. Otherwise the band would overwrite the raw limits,
  // which are written first.
  if (!o.limits_file.empty() && !o.output.empty() && o.output != "-" &&
      std::filesystem::weakly_canonical(o.limits_file) ==
          std::filesystem::weakly_canonical(o.output)) {
    throw UsageError("--limits and -o name the same file (" + o.output +
                     "): the raw limits and the band need a file each");
  }
  // Tested before the simulation, so that hours of computing are not lost to a path that cannot be
  // written.
  check_writable(o.output);
  check_writable(o.limits_file);
  LoadedModels loaded = load_models(o.models);
  std::uint64_t digest = loaded.digest;
  analysis::ExpectedSettings settings;
  fill_model_settings(settings, o.models, loaded);
  settings.background = load_background(o.background, o.models, loaded, digest);
  settings.background_mean = o.background.mean;
  settings.known_background = o.known_background;
  settings.seed = o.seed;
  settings.experiments = o.experiments;
  // Gives the first experiment of this shard and how many it has. Each shard keeps the numbering
  // of the full study, which is how run_merge can tell whether the shards fit together.
  const auto range = analysis::shard_range(o.experiments, shard_k, shard_n);
  settings.first = range[0];
  settings.count = range[1];
  // hardware_concurrency may return 0 when the number of cores is unknown; max keeps at least one
  // worker.
  settings.threads = o.threads ? o.threads : std::max(1u, std::thread::hardware_concurrency());
  // Happens when there are more shards than experiments: 3 experiments in 4 shards leave at least
  // one shard with nothing to do. It also ensures count - 1 in the message below does not wrap
  // around.
  if (settings.count == 0) {
    throw UsageError(fmt::format("--shard {}: shard {} of {} holds none of the {} experiments",
                                 o.shard, shard_k, shard_n, o.experiments));
  }
  // Every model keeps one limit per experiment in memory.
  const double needed = static_cast<double>(settings.count) *
                        static_cast<double>(loaded.models.size()) * sizeof(double);
  // The product is formed in double, so huge counts cannot overflow. One million experiments for
  // 1000 models at 8 bytes need 8 GB, which a machine with 12 GB refuses because half of it is 6
  // GB. A memory size of 0 or less skips the check.
  const double memory = physical_memory();
  if (memory > 0 && needed > memory / 2) {
    throw UsageError(fmt::format(
        "--experiments {}: the limits of {} experiments for {} models need {:.3g} GB, more than "
        "half of this machine's {:.3g} GB; use fewer experiments, or shards (--shard K/N) on "
        "several machines",
        o.experiments, settings.count, loaded.models.size(), needed / 1e9, memory / 1e9));
  }
  const LoadedTables tables = load_tables(o.tables);

  // The description that run_merge requires to be equal in all shards. Only what is common to the
  // whole study may go in: a shard number, a range of experiments, a thread count or a local
  // folder would make every merge fail.
  ordered_json study;
  add_model_settings_json(study, o.models, settings.window);
  study["background"] = background_name(o.background);
  study["background_mean"] = settings.background_mean;
  study["known_background"] = settings.known_background;
  study["seed"] = settings.seed;
  study["experiments"] = settings.experiments;
  // Stands for the contents of the inputs, so shards that used the same settings but different
  // input data do not compare equal. It is written as 16 hex digits padded with zeros.
  study["inputs_digest"] = fmt::format("{:016x}", digest);
  // Without the folder: shards on other machines read the same tables from other folders.
  study["tables"] = tables_json(tables, false);
  // The checksums of the manifest, so that shards computed on other tables
  // (of the same profile and generator) are refused by merge.
  study["tables"]["sha256"] = tables.tables.manifest().sha256;

  // Each shard repeats this calculation, which does not depend on its range of experiments, so the
  // observed limits are the same in all of them and survive the comparison in run_merge.
  if (!o.events.empty()) {
    // The observed limits, analysed as the experiments are: with the
    // background known exactly when they are.
    const std::string text = read_input(o.events);
    const std::vector<double> energies =
        read_number_column(text, source_name(o.events), o.events_column, {"--events-column", {}})
            .values;
    analysis::CurveSettings curve_settings;
    fill_model_settings(curve_settings, o.models, loaded);
    // With a mean of 0 the background is left out of the curve's settings, even under
    // --known-background.
    if (settings.known_background && settings.background_mean > 0) {
      curve_settings.background = settings.background;
      curve_settings.background_mean = settings.background_mean;
    }
    const analysis::Curve curve =
        analysis::exclusion_curve(tables.tables, loaded.models, energies, curve_settings);
    ordered_json limits = ordered_json::array();
    for (const auto& p : curve.points) {
      // One entry per model, null where there is no limit: leaving entries out would shift the
      // later ones to the wrong model in band_output.
      limits.push_back(p.sensitive ? ordered_json(p.limit_events) : ordered_json());
    }
    // The digest is taken from the text of the events, so two shards that read different data
    // under the same file name are refused by merge.
    study["observed"] = {{"events", source_name(o.events)},
                         {"events_digest", fmt::format("{:016x}", fnv1a(text))},
                         {"events_used", curve.events.energies.size()},
                         {"power_constraint", o.power_constraint},
                         {"limits", limits}};
    if (curve.events.dropped() > 0) {
      std::cerr << fmt::format(
          "uplim expected: {} of {} observed events lie outside the window and are not "
          "events of this analysis\n",
          curve.events.dropped(), energies.size());
    }
  }
  const std::string zero_note = zero_outside_note(loaded, o.models);
  if (!zero_note.empty()) std::cerr << "uplim expected: " << zero_note << "\n";
  ProgressBar bar("uplim expected", !o.no_progress);
  const analysis::ExpectedLimits limits = analysis::simulate_expected_limits(
      tables.tables, loaded.models, settings,
      [&](std::uint64_t done, std::uint64_t total) { bar.update(done, total); });
  bar.finish();
  // Experiments are counted from 0, so the last one is first + count - 1: 1000 experiments in one
  // run are 0 to 999.
  std::cerr << fmt::format("uplim expected: experiments {} to {} of {}; tables {}\n",
                           settings.first, settings.first + settings.count - 1,
                           settings.experiments, tables.description());
  // No band is made from a shard, because its quantiles would describe only part of the
  // experiments; --format and --limits therefore have no effect on this path.
  if (!o.shard.empty()) {
    // A shard's result is its raw limits, for uplim merge.
    write_output(o.output, limits_text(study, loaded.models, limits));
    return;
  }
  if (!o.limits_file.empty()) {
    write_output(o.limits_file, limits_text(study, loaded.models, limits));
  }
  // Builds in memory what run_merge gets from the files, so that a single run and a merge print
  // their band through the same code.
  Study s;
  s.settings = study;
  for (const auto& m : loaded.models) {
    s.names.push_back(m.name);
    s.masses.push_back(m.mass);
  }
  s.limits = limits;
  write_output(o.output, band_output(s, o.format));
}

// What a shard's file holds, from its first line.
enum class ShardKind { expected, coverage, tables, unknown };

// The texts complete the sentence \"FILE is ...\" in the error about mixed kinds. The return after
// the switch serves a value outside the enumeration.
const char* kind_name(ShardKind k) {
  switch (k) {
    case ShardKind::expected:
      return "a shard of uplim expected";
    case ShardKind::coverage:
      return "a shard of uplim coverage";
    case ShardKind::tables:
      return "a shard record of uplim tables";
    case ShardKind::unknown:
      return "no shard file";
  }
  return "?";
}

// Looks at no more than the first 64 characters, which also keeps a long JSON file on a single
// line from being read whole. A file that cannot be opened or is empty yields an empty line and
// counts as expected, so its error comes from the reader that opens it next.
ShardKind shard_kind(const std::string& path) {
  std::string first;
  {
    std::ifstream in(path, std::ios::binary);
    // The first line only, and never more than a line of the formats.
    char c;
    while (first.size() < 64 && in.get(c) && c != '\n') first += c;
  }
  if (merge_is_coverage_shard(first)) return ShardKind::coverage;
  if (merge_is_tables_shard(first)) return ShardKind::tables;
  // The limits of uplim expected are a JSON object; the reader says what is
  // wrong with anything else given alone.
  return first.empty() || first.front() == '{' ? ShardKind::expected : ShardKind::unknown;
}

// Finds the kind of the shards first and hands coverage and tables to their own merges. For uplim
// expected it then reads all parts, checks that they are of one study, checks that their
// experiments cover it exactly once, and prints the joint band.
void run_merge(const MergeOptions& o) {
  if (o.parts.empty()) throw UsageError("uplim merge needs the shards' files");
  // One kind of shard at a time: a mixture is named before anything is read.
  auto as_expected = [](ShardKind k) { return k == ShardKind::unknown ? ShardKind::expected : k; };
  const ShardKind kind = shard_kind(o.parts[0]);
  for (std::size_t p = 1; p < o.parts.size(); ++p) {
    const ShardKind k = shard_kind(o.parts[p]);
    // An unknown file counts as expected here, so the two may appear together and the reader of
    // limits files reports what is wrong with the unknown one.
    if (as_expected(k) != as_expected(kind)) {
      throw RunError(fmt::format("uplim merge: {} is {}, {} is {}: merge the shards of one run",
                                 o.parts[p], kind_name(k), o.parts[0], kind_name(kind)));
    }
  }
  // Handled before the output checks below, which are meant for a file: the tables go to a folder.
  if (kind == ShardKind::tables) {
    if (o.format != Format::summary) {
      throw UsageError(
          "uplim merge: shard records of uplim tables merge into table files: "
          "--format does not apply");
    }
    // The tables go to the folder the shards name, or to -o DIR.
    merge_tables_shards(o.parts, o.output == "-" ? std::string() : o.output);
    return;
  }
  // The shards are inputs of the merge, so -o may not name one of them; a mistaken name would
  // destroy computed limits.
  std::vector<files::NamedInput> inputs;
  for (const auto& part : o.parts) inputs.push_back({part, "the shards"});
  refuse_output_over_inputs(o.output, "-o", inputs);
  check_writable(o.output);
  if (kind == ShardKind::coverage) {
    merge_coverage_shards(o.parts, o.format, o.output);
    return;
  }
  std::vector<Study> parts;
  // Read in the order of the command line, so parts[p] belongs to the file o.parts[p] in the
  // messages that follow.
  for (const auto& path : o.parts) parts.push_back(read_limits_file(read_input(path), path));
  for (std::size_t p = 0; p < parts.size(); ++p) {
    // Comparing with the first part is enough, since equality with it makes all of them equal. The
    // names are compared because the band pairs models by position.
    if (parts[p].settings != parts[0].settings || parts[p].names != parts[0].names) {
      throw RunError("uplim merge: " + o.parts[p] + " was computed for another study than " +
                     o.parts[0] + " (settings, inputs or models differ)");
    }
  }
  // The parts in the order of their experiments must tile the study's.
  std::vector<std::size_t> order(parts.size());
  for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
  // Sorts indices instead of the parts, so that each index still leads to its file name. Parts
  // with the same first experiment keep their order on the command line, which makes the message
  // about a duplicate predictable.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return parts[a].limits.first < parts[b].limits.first;
  });
  const std::uint64_t experiments = parts[0].settings.at("experiments").get<std::uint64_t>();
  // The first experiment not yet covered. For parts holding 0 to 333, 334 to 666 and 667 to 999 it
  // goes 0, 334, 667, 1000 and ends equal to the study's 1000.
  std::uint64_t end = 0;
  const std::string* previous = nullptr;
  auto range = [](const analysis::ExpectedLimits& l) {
    return fmt::format("experiments {} to {}", l.first, l.first + l.count - 1);
  };
  for (std::size_t p : order) {
    const analysis::ExpectedLimits& l = parts[p].limits;
    // Starts before the covered end, so some experiments would count twice in the quantiles.
    // previous is set here: end is 0 for the first part, and no unsigned number is below 0.
    if (l.first < end) {
      throw RunError(
          fmt::format("uplim merge: {} holds {}, which overlap {} (up to experiment "
                      "{}): a shard given twice, or shards of two splits",
                      o.parts[p], range(l), *previous, end - 1));
    }
    // Starts after the covered end, so a part is missing. This can occur at the very first part,
    // where previous is still null and the message leaves out the \"after\".
    if (l.first > end) {
      throw RunError(fmt::format(
          "uplim merge: experiments {} to {} are in none of the files "
          "(a shard is missing{}{})",
          end, l.first - 1, previous ? " after " + *previous : "", ", before " + o.parts[p]));
    }
    end = l.first + l.count;
    previous = &o.parts[p];
  }
  // A missing last part leaves no gap between the files and shows only here. There is at least one
  // part, so previous is set.
  if (end != experiments) {
    throw RunError(
        fmt::format("uplim merge: experiments {} to {} of the study's {} are in none "
                    "of the files (a shard is missing after {})",
                    end, experiments - 1, experiments, *previous));
  }
  std::vector<analysis::ExpectedLimits> limits;
  for (const Study& part : parts) limits.push_back(part.limits);
  // Settings and names were found equal in all parts, so those of the first serve for the whole;
  // only the limits are replaced.
  Study merged = parts[0];
  try {
    merged.limits = analysis::merge_expected_limits(limits);
  } catch (const std::invalid_argument& e) {
    throw RunError(std::string("uplim merge: ") + e.what());
  }
  write_output(o.output, band_output(merged, o.format));
}

}  // namespace

// Registers two subcommands, expected and merge, each with its own shared options object that its
// callback keeps alive until CLI11 runs it.
void add_expected_command(CLI::App& app) {
  auto o = std::make_shared<ExpectedOptions>();
  CLI::App* sub = app.add_subcommand(
      "expected", "expected limits (sensitivity band) from simulated background-only experiments");
  add_model_options(sub, o->models);
  add_background_options(sub, o->background, true);
  sub->add_flag("--known-background", o->known_background,
                "analyse each experiment with the background known (its mean and the events' "
                "background fractions), as uplim curve --background does");
  sub->add_option("--events", o->events,
                  "observed event energies (as for uplim curve): the band then also gives each "
                  "model's observed limit and, beside it, its power-constrained limit");
  sub->add_option("--events-column", o->events_column, "column of the energies in a CSV file");
  // default_str sets only the text shown in the help; the value used comes from the initialiser in
  // ExpectedOptions, so the two have to be changed together. The same holds for --experiments and
  // --seed.
  sub->add_option("--power-constraint", o->power_constraint,
                  "the quantile of the band below which the power-constrained limit does not go")
      ->default_str("0.16")
      ->check(plain_number());
  sub->add_option("--experiments", o->experiments, "number of simulated experiments")
      ->default_str("1000")
      ->check(whole_number());
  sub->add_option("--seed", o->seed, "seed of the random streams")
      ->default_str("1")
      ->check(whole_number());
  // Has no default_str because its default of 0 means all cores; run_expected replaces it with the
  // actual number.
  sub->add_option(
         "--threads", o->threads,
         "worker threads (default: all cores; at most " + std::to_string(kMaxThreads) + ")")
      ->check(whole_number());
  sub->add_option("--shard", o->shard,
                  "compute only shard K of N (0 <= K < N) and write its raw limits to --output "
                  "for uplim merge");
  sub->add_option("--limits", o->limits_file,
                  "also write the raw limits to FILE (as a shard does)");
  add_output_options(sub, o->format, o->output);
  sub->add_flag("--no-progress", o->no_progress, "no progress bar");
  add_table_options(sub, o->tables);
  sub->footer(
      "Example:\n"
      "  uplim expected --spectra examples/spectra.csv --window 2,40 --reference 1e-45 \\\n"
      "      --background flat --background-mean 3 --experiments 2000\n"
      "On a cluster (SLURM array of 3 tasks), then merge:\n"
      "  uplim expected ... --shard ${SLURM_ARRAY_TASK_ID}/3 -o part-${SLURM_ARRAY_TASK_ID}.json\n"
      "  uplim merge part-*.json");
  sub->callback([o] { run_expected(*o); });

  auto m = std::make_shared<MergeOptions>();
  CLI::App* merge = app.add_subcommand("merge",
                                       "join the shards of uplim expected (one band), of uplim "
                                       "coverage (its table) or of uplim tables (the table "
                                       "files), identical to a single run");
  // A positional argument that takes several values, so a shell pattern such as part-*.json can
  // expand to all the shards.
  merge
      ->add_option("parts", m->parts,
                   "the shards' files (uplim expected|coverage --shard K/N -o FILE; uplim "
                   "tables --shard K/N writes WORK/shards/*.txt)")
      ->required();
  add_output_options(merge, m->format, m->output);
  merge->footer(
      "Examples:\n  uplim merge part-0.json part-1.json part-2.json --format csv\n"
      "  uplim merge tablegen-work/shards/*.txt     # the tables into the shards' --out folder");
  merge->callback([m] { run_merge(*m); });
}

}  // namespace uplim::cli
