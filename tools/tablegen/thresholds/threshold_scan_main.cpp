// uplim-threshold-scan: compares the thresholds that the reader interpolates
// from a folder's tables with the quantile of CMax simulated, with the
// generator's own experiments (same seed, same streams, same counts), at
// means between the table's nodes.
//
//     uplim-threshold-scan --tables data --table low --from 12.01 --to 25
//         --step 0.02 --csv scan-low.csv
//
// For each scan mean and selector, one CSV line: how many CL steps have an
// interpolated threshold below the quantile, and the CL step with the least
// margin (threshold - quantile), whether the quantile sits on an atom there
// (the level of n events in the whole range) and its statistical error. An
// interrupted scan started again with the same CSV file skips the means it
// holds.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "job.hpp"
#include "random.hpp"
#include "thresholds/threshold_envelope.hpp"
#include "thresholds/threshold_grid.hpp"
#include "thresholds/threshold_simulation.hpp"
#include "uplim/core.hpp"

namespace {

using namespace uplim::tablegen;
using namespace uplim::tablegen::thresholds;

struct Options {
  std::filesystem::path tables;
  bool fine = false;
  double from = 0, to = 0, step = 0;
  std::uint64_t experiments = 0;
  std::uint64_t seed = 20261221;
  unsigned threads = 0;
  std::filesystem::path csv;
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "uplim-threshold-scan: " << problem
            << "\nusage: uplim-threshold-scan --tables DIR --table fine|low --from A --to B "
               "--step S --csv FILE [--experiments N] [--seed S] [--threads N]\n";
  std::exit(2);
}

double number(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v)) usage(option + " needs a number");
  return v;
}

Options parse(int argc, char** argv) {
  Options o;
  std::string table;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) usage(a + " needs a value");
    const std::string v = argv[++i];
    if (a == "--tables") {
      o.tables = v;
    } else if (a == "--table") {
      table = v;
    } else if (a == "--from") {
      o.from = number(a, v);
    } else if (a == "--to") {
      o.to = number(a, v);
    } else if (a == "--step") {
      o.step = number(a, v);
    } else if (a == "--experiments") {
      o.experiments = static_cast<std::uint64_t>(number(a, v));
    } else if (a == "--seed") {
      o.seed = static_cast<std::uint64_t>(number(a, v));
    } else if (a == "--threads") {
      o.threads = static_cast<unsigned>(number(a, v));
    } else if (a == "--csv") {
      o.csv = v;
    } else {
      usage("unknown option " + a);
    }
  }
  if (table != "fine" && table != "low") usage("--table must be fine or low");
  o.fine = table == "fine";
  if (o.tables.empty() || o.csv.empty()) usage("--tables and --csv are required");
  if (!(o.step > 0) || !(o.to >= o.from)) usage("--from A --to B --step S with A <= B, S > 0");
  if (o.experiments == 0) o.experiments = o.fine ? 2'000'000 : 1'000'000;
  return o;
}

// The means already in the CSV file (its second column).
std::set<std::string> done_means(const std::filesystem::path& csv) {
  std::set<std::string> done;
  std::ifstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    const auto a = line.find(','), b = line.find(',', a + 1);
    if (a != std::string::npos && b != std::string::npos)
      done.insert(line.substr(a + 1, b - a - 1));
  }
  return done;
}

std::string text(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options o = parse(argc, argv);
  const std::filesystem::path csv = std::filesystem::absolute(o.csv);
  // The level routines of the simulation load from the working directory.
  std::filesystem::current_path(o.tables);
  const uplim::TableSet tables = uplim::TableSet::load(".");
  const std::vector<Level> levels = o.fine ? fine_levels() : coarse_levels();
  const int columns = o.fine ? 1 : kColumns;
  const std::set<std::string> done = done_means(csv);
  const bool fresh = !std::filesystem::exists(csv);
  std::ofstream out(csv, std::ios::app);
  if (fresh) {
    out << "table,mean,if,levels,below,worst_cl,threshold,quantile,margin,on_atom,quantile_sd\n";
  }
  const Parallel parallel(o.threads);
  const auto count = static_cast<std::int64_t>(std::floor((o.to - o.from) / o.step + 1e-9)) + 1;
  std::int64_t below_total = 0;
  double worst = HUGE_VAL;
  for (std::int64_t i = 0; i < count; ++i) {
    const double mu = std::round((o.from + static_cast<double>(i) * o.step) * 1e6) / 1e6;
    const std::string mean_text = text("%.6f", mu);
    if (done.count(mean_text)) continue;
    MeanSetup setup;
    setup.seed = o.seed;
    setup.table = o.fine ? kCMaxflowNew : kCMaxfLow;
    setup.mean = mu;
    setup.experiments = o.experiments;
    setup.columns = columns;
    setup.levels = levels;
    const MeanResult r = simulate_mean(setup, parallel);
    std::vector<std::int64_t> atoms;
    for (std::int64_t n = 0; atom_level(n, mu) >= 0.5; ++n) {
      atoms.push_back(round_up_to_grid(atom_level(n, mu)));
    }
    std::ostringstream lines;
    for (int c = 0; c < columns; ++c) {
      int below = 0, used = 0;
      double least = HUGE_VAL;
      std::size_t at = 0;
      // The last CL step is the top of the reader's range, which it refuses;
      // at CL 0.8 the reader holds the fine table at 0.8 below a mean of 3.
      for (std::size_t k = 0; k + 1 < levels.size(); ++k) {
        if (o.fine && k == 0 && mu < 3.0) continue;
        const double threshold = tables.cmax_threshold(levels[k].value(), c + 1, mu);
        const double margin = threshold - grid_value(r.thresholds[static_cast<std::size_t>(c)][k]);
        ++used;
        if (margin < -1e-9) ++below;
        if (margin < least) {
          least = margin;
          at = k;
        }
      }
      const std::int64_t q = r.thresholds[static_cast<std::size_t>(c)][at];
      bool on_atom = false;
      for (std::int64_t a : atoms) on_atom = on_atom || a == q;
      below_total += below;
      worst = std::min(worst, least);
      lines << (o.fine ? "fine" : "low") << ',' << mean_text << ',' << c + 1 << ',' << used << ','
            << below << ',' << text("%.4f", levels[at].value()) << ','
            << text("%.5f", tables.cmax_threshold(levels[at].value(), c + 1, mu)) << ','
            << text("%.5f", grid_value(q)) << ',' << text("%.6f", least) << ',' << (on_atom ? 1 : 0)
            << ',' << text("%.1f", r.errors[static_cast<std::size_t>(c)][at]) << '\n';
    }
    out << lines.str() << std::flush;
    std::cerr << "mu " << mean_text << ": least margin " << text("%.6f", worst) << ", "
              << below_total << " CL steps below so far\n";
  }
  std::cerr << "scan done: " << below_total << " (mean, If, CL) below the quantile in this run\n";
  return 0;
} catch (const std::exception& e) {
  std::cerr << "uplim-threshold-scan: " << e.what() << '\n';
  return 1;
}
