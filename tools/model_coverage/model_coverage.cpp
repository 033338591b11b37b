// uplim-model-coverage: the coverage of the cross-section limit on events
// drawn from WIMP recoil spectra seen through a detector response, with and
// without a known background (flat, or with --background wimp:M the recoil
// spectrum of a WIMP of M GeV through the same detector, or exp:E0). For
// each case the events of an experiment are a Poisson process of the signal
// (its energies by the model's inverse cumulative fraction) and, with a
// background, one of the background (by its inverse cumulative fraction);
// the limit is the method's on the model's fractions (with the background
// known, its fractions from its cumulative distribution), and the
// experiment covers when the limit on sigma reaches the true sigma. One CSV
// row per finished case; a run resumes after the cases its CSV already holds
// (a run with other options needs a CSV of its own).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "philox_stream.hpp"
#include "uplim/analysis/spectrum.hpp"
#include "uplim/core.hpp"
#include "uplim/models/exposure.hpp"
#include "uplim/models/lab_motion.hpp"
#include "uplim/models/recoil_spectrum.hpp"

namespace {

using namespace uplim;

struct Case {
  double mass;             // GeV
  double signal_mean;      // true expected signal events in the window
  double background_mean;  // known flat background in the window
};

struct Options {
  std::string tables;
  std::string csv = "model-coverage.csv";
  std::uint64_t experiments = 2000;
  std::uint64_t seed = 1;
  unsigned threads = 4;
  std::string background = "flat";  // flat, wimp:M or exp:E0
  bool annual_average = false;      // else the lab's velocity of 2 June 2024
};

std::string key(const Case& c) {
  char text[96];
  std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g", c.mass, c.signal_mean, c.background_mean);
  return text;
}

// The cases already in the CSV (its first three columns).
std::set<std::string> finished(const std::string& path) {
  std::set<std::string> done;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string a, b, c;
    if (std::getline(fields, a, ',') && std::getline(fields, b, ',') &&
        std::getline(fields, c, ',')) {
      done.insert(key({std::stod(a), std::stod(b), std::stod(c)}));
    }
  }
  return done;
}

int run(const Options& o) {
  const TableSet tables = o.tables.empty() ? TableSet::load_default() : TableSet::load(o.tables);
  // The detector of the user guide's WIMP example: xenon, 1 t yr, an
  // efficiency rising from the threshold of 1 keV to 0.8 at 5 keV,
  // sigma(E) = 0.3 sqrt(E) + 0.01 E keV, the window 3 to 40 keV; the lab's
  // velocity of 2 June 2024 or (--annual-average) the average over the orbit.
  models::RecoilSpectrumSettings settings;
  settings.exposure = models::parse_exposure("1 t*yr");
  if (!o.annual_average) {
    settings.physics.motion.kind = models::LabMotion::Kind::date;
    settings.physics.motion.day = models::day_from_date("2024-06-02");
  }
  const std::vector<double> e = {0, 1, 2, 3, 4, 5, 100}, eff = {0, 0, 0.3, 0.55, 0.72, 0.8, 0.8};
  settings.response.efficiency.emplace(e, eff);
  settings.response.threshold = 1;
  settings.response.resolution.a = 0.3;
  settings.response.resolution.b = 0.01;
  const analysis::Window window{3, 40};
  const double cl = 0.9;
  const models::Target xenon = models::Target::parse("xenon");
  // The background's distribution on the window; flat is drawn and
  // analysed in closed form.
  const bool flat = o.background == "flat";
  std::optional<analysis::WindowedSpectrum> background;
  if (o.background.rfind("wimp:", 0) == 0) {
    background.emplace(analysis::Spectrum(models::recoil_spectrum(
                           xenon, std::stod(o.background.substr(5)), settings)),
                       window);
  } else if (o.background.rfind("exp:", 0) == 0) {
    const double e0 = std::stod(o.background.substr(4));
    const std::vector<double> ends = {window.lo, window.hi},
                              rates = {1, std::exp(-(window.hi - window.lo) / e0)};
    background.emplace(analysis::Spectrum(ends, rates, analysis::Interpolation::log_linear),
                       window);
  } else if (!flat) {
    throw std::invalid_argument("--background " + o.background + ": flat, wimp:M or exp:E0");
  }

  std::vector<Case> cases;
  for (double mass : {10.0, 50.0, 500.0}) {
    for (double mu : {3.0, 10.0}) {
      for (double mub : {0.0, 2.0}) cases.push_back({mass, mu, mub});
    }
  }
  const std::set<std::string> done = finished(o.csv);
  const bool fresh = done.empty();
  std::ofstream out(o.csv, std::ios::app);
  if (fresh) {
    out << "mass_gev,signal_mean,background_mean,cl,experiments,covered,coverage,error,mu_ref,"
           "sigma_true_cm2,integration_error,background_integration_error\n";
    out.flush();
  }
  std::uint64_t index = 0;
  for (const Case& c : cases) {
    const std::uint64_t case_index = index++;
    if (done.count(key(c))) {
      std::cerr << "mass " << c.mass << " mu " << c.signal_mean << " mub " << c.background_mean
                << ": done before\n";
      continue;
    }
    const analysis::WindowedSpectrum signal(
        analysis::Spectrum(models::recoil_spectrum(xenon, c.mass, settings)), window);
    const double sigma_true = models::kReferenceCrossSection * c.signal_mean / signal.mu();
    std::atomic<std::uint64_t> next{0}, covered{0};
    auto worker = [&] {
      LimitWorkspace workspace;
      for (std::uint64_t j; (j = next.fetch_add(1)) < o.experiments;) {
        // One stream per (seed, case, experiment).
        random::PhiloxStream stream(static_cast<std::uint32_t>(o.seed),
                                    static_cast<std::uint32_t>(case_index),
                                    static_cast<std::uint32_t>(j), 0x4d4f4445u);  // "MODE"
        std::vector<double> energies;
        for (double s = stream.exponential(); s < c.signal_mean; s += stream.exponential()) {
          energies.push_back(signal.energy_at(s / c.signal_mean));
        }
        for (double s = stream.exponential(); s < c.background_mean; s += stream.exponential()) {
          const double u = s / c.background_mean;
          energies.push_back(flat ? window.lo + (window.hi - window.lo) * u
                                  : background->energy_at(u));
        }
        std::sort(energies.begin(), energies.end());
        std::vector<double> f(energies.size()), g(energies.size());
        for (std::size_t i = 0; i < energies.size(); ++i) {
          f[i] = signal.fraction(energies[i]);
          g[i] = flat ? (energies[i] - window.lo) / (window.hi - window.lo)
                      : background->fraction(energies[i]);
        }
        LimitRequest request;
        request.cl = cl;
        request.fractions = f;
        request.background_mean = c.background_mean;
        request.background_fractions = g;
        const LimitResult r = upper_limit(tables, request, workspace);
        // sigma_UL = sigma_ref UL / mu_ref >= sigma_true, that is UL >= mu.
        if (models::kReferenceCrossSection * r.limit / signal.mu() >= sigma_true) ++covered;
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, o.threads); ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    const double n = static_cast<double>(o.experiments);
    const double coverage = static_cast<double>(covered) / n;
    char row[512];
    std::snprintf(
        row, sizeof row, "%.17g,%.17g,%.17g,%g,%llu,%llu,%.6f,%.6f,%.10g,%.6g,%.3g,%.3g\n", c.mass,
        c.signal_mean, c.background_mean, cl, static_cast<unsigned long long>(o.experiments),
        static_cast<unsigned long long>(covered.load()), coverage, std::sqrt(cl * (1 - cl) / n),
        signal.mu(), sigma_true, signal.integration_error(),
        background ? background->integration_error() : 0.0);
    out << row;
    out.flush();
    std::cerr << row;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "uplim-model-coverage: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--tables") {
      o.tables = value();
    } else if (a == "--csv") {
      o.csv = value();
    } else if (a == "--experiments") {
      o.experiments = std::stoull(value());
    } else if (a == "--seed") {
      o.seed = std::stoull(value());
    } else if (a == "--threads") {
      o.threads = static_cast<unsigned>(std::stoul(value()));
    } else if (a == "--background") {
      o.background = value();
    } else if (a == "--annual-average") {
      o.annual_average = true;
    } else {
      std::cerr << "usage: uplim-model-coverage [--tables DIR] [--csv FILE] [--experiments N] "
                   "[--seed S] [--threads T] [--background flat|wimp:M|exp:E0] "
                   "[--annual-average]\n";
      return a == "--help" ? 0 : 2;
    }
  }
  try {
    return run(o);
  } catch (const std::exception& e) {
    std::cerr << "uplim-model-coverage: " << e.what() << "\n";
    return 1;
  }
}
