// uplim spectra: the recoil spectra of a WIMP model on an energy grid, as the
// wide CSV that `uplim curve --spectra` reads, with comment lines stating
// every setting.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "cli_common.hpp"
#include "commands.hpp"
#include "input_readers.hpp"
#include "model_inputs.hpp"
#include "progress_bar.hpp"
#include "recoil_inputs.hpp"
#include "uplim/models/exposure.hpp"
#include "uplim/models/halo.hpp"

namespace uplim::cli {

namespace {

// `exposure` stays text because it carries a unit, as in "1 t*yr", and is parsed in run_spectra.
// Zero threads means one per core. from, to and step are optional so that a value of 0 can be told
// from an option not given.
struct SpectraOptions {
  RecoilInputs recoil;
  std::vector<double> energies;
  std::optional<double> from, to, step;
  std::string efficiency;
  std::string exposure = "1";
  double cross_section = 1e-45;
  std::string format = "csv";
  std::string output;
  unsigned threads = 0;
  bool no_progress = false;
};

// Takes the energies from the list or builds them from the range, then puts both through the same
// final checks. The result has at least one energy, and its energies are finite, not negative and
// strictly increasing; run_spectra relies on this when it treats the first and last as the limits.
std::vector<double> energy_grid(const SpectraOptions& o) {
  const bool range = o.from || o.to || o.step;
  if (!o.energies.empty() && range) {
    throw UsageError("--energies and --from/--to/--step exclude each other");
  }
  std::vector<double> grid;
  if (!o.energies.empty()) {
    grid = o.energies;
  } else {
    if (!(o.from && o.to && o.step)) {
      throw UsageError("give the energies: --energies E1,E2,... or --from LO --to HI --step DE");
    }
    if (!std::isfinite(*o.from) || !std::isfinite(*o.to) || !(*o.from < *o.to)) {
      throw UsageError(fmt::format("--from {} --to {}: needs finite energies with from < to",
                                   number_text(*o.from), number_text(*o.to)));
    }
    if (!(*o.step > 0) || !std::isfinite(*o.step)) {
      throw UsageError("--step " + number_text(*o.step) + ": needs a number > 0");
    }
    // from + k step, k counted in integers so that no rounding piles up; the
    // end itself when it lies within a thousandth of a step of the grid.
    const double n = std::floor((*o.to - *o.from) / *o.step + 1e-3);
    if (n > 1e6) throw UsageError("--from/--to/--step: more than a million energies");
    // 0 to 100 in steps of 0.5 gives n = 200 and so 201 energies; 0 to 1 in steps of 0.3 stops at
    // 0.9. The minimum keeps the last energy within the range: 0 to 0.9995 in steps of 1 has n = 1
    // through the tolerance, and the end becomes 0.9995 instead of 1.
    for (double k = 0; k <= n; ++k) grid.push_back(std::min(*o.to, *o.from + k * *o.step));
  }
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (!std::isfinite(grid[i]) || grid[i] < 0) {
      throw UsageError("energy " + number_text(grid[i]) + ": needs a finite number >= 0 (keV)");
    }
    // This also catches a step too small to change a large starting energy, which would repeat the
    // same number.
    if (i > 0 && !(grid[i] > grid[i - 1])) {
      throw UsageError("the energies must increase (" + number_text(grid[i - 1]) + ", then " +
                       number_text(grid[i]) + ")");
    }
  }
  return grid;
}

// Options, input files and settings are all gone through before a thread starts, so a mistake
// shows up before the long computation. The rates are then computed mass by mass in parallel, and
// the whole text is built in memory and handed to write_output once, so a failure on the way
// writes no partial table.
void run_spectra(const SpectraOptions& o) {
  if (o.format != "csv") throw UsageError("--format " + o.format + ": spectra are written as csv");
  if (!o.recoil.given()) throw UsageError("--target is required");
  check_writable(o.output);
  const std::vector<double> grid = energy_grid(o);
  double exposure = 0;
  try {
    exposure = models::parse_exposure(o.exposure);
  } catch (const models::ModelError& e) {
    throw UsageError(std::string("--exposure: ") + e.what());
  }
  std::optional<analysis::Spectrum> efficiency;
  if (!o.efficiency.empty()) {
    const std::string source = source_name(o.efficiency);
    const SpectrumTable t = read_efficiency(read_input(o.efficiency), source);
    try {
      efficiency.emplace(t.energy, t.rate, analysis::Interpolation::linear);
    } catch (const analysis::SpectrumError& e) {
      throw InputError(source, t.line, e.what());
    }
    // The grid increases, so comparing its two ends covers all of it. A table from 1 to 50 keV is
    // refused for a grid that starts at 0.
    const analysis::Window range = efficiency->range();
    if (grid.front() < range.lo || grid.back() > range.hi) {
      throw InputError(source, t.line,
                       fmt::format("the efficiency is tabulated from {} to {} only, but the "
                                   "energies reach from {} to {}",
                                   number_text(range.lo), number_text(range.hi),
                                   number_text(grid.front()), number_text(grid.back())));
    }
  }
  const models::RecoilSpectrumSettings settings =
      recoil_settings(o.recoil, efficiency, exposure, o.cross_section);
  const std::vector<analysis::Model> models = recoil_models(o.recoil, settings);

  // Rates by mass on worker threads (each model is immutable), with the
  // largest estimated relative error of any rate.
  std::vector<std::vector<double>> rates(models.size(), std::vector<double>(grid.size()));
  // A worker writes only to the entries of masses it has claimed, and the main thread reads them
  // after the joins, so neither `rates` nor `worst` needs a lock.
  std::vector<double> worst(models.size(), 0.0);
  std::atomic<std::size_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto worker = [&] {
    try {
      // fetch_add gives a mass to one worker only. `next` may run past the number of masses, as a
      // worker learns that none is left by drawing an index too high. `stop` is looked at between
      // masses, so after a failure the others still finish the mass in hand.
      for (std::size_t m; !stop && (m = next.fetch_add(1)) < models.size();) {
        // The cast relies on recoil_models having made these models; it gives access to
        // observed_rate, which returns an error estimate with the value.
        const auto& spectrum =
            static_cast<const models::RecoilSpectrum&>(*models[m].spectrum.function());
        for (std::size_t i = 0; i < grid.size(); ++i) {
          const auto r = spectrum.observed_rate(grid[i], settings.accuracy);
          rates[m][i] = r.value;
          // A rate of 0 has no relative error and would divide by zero. A value of 2e-4 with an
          // error of 1e-10 counts as 5e-7.
          if (r.value > 0) worst[m] = std::max(worst[m], r.error / r.value);
        }
        ++done;
      }
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it is stored for the
      // main thread. Only the first is kept, and `stop` ends both the other workers and the
      // waiting loop.
      const std::lock_guard<std::mutex> lock(error_mutex);
      if (!error) error = std::current_exception();
      stop = true;
    }
  };
  // No more threads than masses, since a mass is not divided: 3 masses on 8 cores use 3 threads.
  // hardware_concurrency may return 0, hence the inner lower limit of 1.
  const unsigned threads = std::max(
      1u,
      std::min<unsigned>(o.threads ? o.threads : std::max(1u, std::thread::hardware_concurrency()),
                         static_cast<unsigned>(models.size())));
  // The bar counts masses, but whether it appears depends on the number of rates: 40 masses at 201
  // energies make 8040 and show it, 3 masses make 603 and do not.
  ProgressBar bar("uplim spectra", !o.no_progress && models.size() * grid.size() >= 2000);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  // Only the main thread touches the bar. The test of `stop` is needed because `done` does not
  // reach the number of masses after a failure.
  while (done < models.size() && !stop) {
    bar.update(done, models.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Joining comes before `error` and the rates are read, and before the rethrow, because
  // destroying a thread that was not joined ends the program.
  for (auto& t : pool) t.join();
  if (error) std::rethrow_exception(error);
  bar.finish();
  const double largest = *std::max_element(worst.begin(), worst.end());

  nlohmann::ordered_json model = recoil_json(o.recoil, settings, o.efficiency);
  std::string out =
      "# uplim spectra: observed recoil spectra of a WIMP model, one column per mass\n";
  out += fmt::format(
      "# rates in events per keV per kg per day{} at the WIMP-nucleon cross section {} cm^2\n",
      exposure == 1 ? std::string()
                    : fmt::format(" times the exposure {} kg day", number_text(exposure)),
      number_text(o.cross_section));
  for (const std::string& line : recoil_description(model)) out += "# " + line + "\n";
  out += fmt::format("# largest estimated relative error of a rate: {:.2g} (asked for {})\n",
                     largest, number_text(settings.accuracy.relative));
  out += "# energy in keV (observed); read with: uplim curve --spectra FILE --reference " +
         number_text(o.cross_section) + " --exposure \"...\"\n";
  out += "energy";
  for (const auto& m : models) out += "," + m.name;
  out += "\n";
  // `rates` is ordered by mass first, the file by energy first, so the indices swap here: a row
  // per energy, a column per mass, in the order of the header.
  for (std::size_t i = 0; i < grid.size(); ++i) {
    out += number_text(grid[i]);
    for (std::size_t m = 0; m < models.size(); ++m) out += "," + number_text(rates[m][i]);
    out += "\n";
  }
  write_output(o.output, out);
}

}  // namespace

// The options are bound to members of `o` and read after this function has returned; the
// callback's copy of the shared pointer keeps them alive until then.
void add_spectra_command(CLI::App& app) {
  auto o = std::make_shared<SpectraOptions>();
  CLI::App* sub = app.add_subcommand(
      "spectra",
      "recoil spectra of a WIMP model (standard halo, Helm form factor, spin-independent) as CSV");
  add_recoil_options(sub, o->recoil);
  sub->add_option("--energies", o->energies, "observed energies in keV: E1,E2,...")->delimiter(',');
  sub->add_option("--from", o->from, "first energy of a grid, keV");
  sub->add_option("--to", o->to, "last energy of a grid, keV");
  sub->add_option("--step", o->step, "step of the grid, keV");
  sub->add_option("--efficiency", o->efficiency,
                  "efficiency against true recoil energy (energy,efficiency in [0,1]); it must "
                  "cover the energies");
  sub->add_option("--exposure", o->exposure,
                  "multiplies the rates: \"1 t*yr\", \"1000 kg*day\" (default 1: per kg per day)")
      ->default_str("1");
  sub->add_option("--cross-section", o->cross_section,
                  "WIMP-nucleon cross section of the rates, cm^2")
      ->default_str("1e-45");
  sub->add_option("--format", o->format, "csv (the only format)")->default_str("csv");
  sub->add_option("-o,--output", o->output, "output file (default: standard output)");
  sub->add_option("--threads", o->threads, "worker threads (default: all cores)");
  sub->add_flag("--no-progress", o->no_progress, "no progress bar");
  sub->footer(
      "Example:\n"
      "  uplim spectra --target xenon --masses 5:1000:40log --from 0 --to 100 --step 0.5 \\\n"
      "      --resolution 0.3 -o spectra.csv");
  sub->callback([o] { run_spectra(*o); });
}

}  // namespace uplim::cli
