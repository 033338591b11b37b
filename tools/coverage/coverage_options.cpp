#include "coverage_options.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace uplim::coverage {
namespace {

[[noreturn]] void bad(std::string_view option, std::string_view value, std::string_view expected) {
  throw std::invalid_argument(std::string(option) + " " + std::string(value) + ": expected " +
                              std::string(expected));
}

// The number syntax of the data files and of the uplim command's options:
// plain decimals. strtod alone also reads hexadecimal floats, "inf", "nan"
// and leading blanks.
bool plain_decimal(const std::string& text) {
  for (char c : text) {
    if ((std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') ||
        std::isspace(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

double to_double(std::string_view option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || !plain_decimal(text))
    bad(option, text, "a number");
  return v;
}

std::uint64_t to_count(std::string_view option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  // Accept 2e4 as well as 20000.
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !(v >= 0) || v > 1e15 || v != std::floor(v) ||
      !plain_decimal(text)) {
    bad(option, text, "a non-negative whole number");
  }
  return static_cast<std::uint64_t>(v);
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char ch : text) {
    if (ch == ',') {
      parts.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  parts.push_back(part);
  return parts;
}

}  // namespace

std::string to_string(ExperimentKind kind) {
  switch (kind) {
    case ExperimentKind::signal:
      return "signal";
    case ExperimentKind::known_background:
      return "known";
    case ExperimentKind::unknown_background:
      return "unknown";
  }
  return "?";
}

std::string usage() {
  return R"(usage: uplim-coverage [options]
Simulates experiments at given true signal means, computes UpperLim for every
confidence level and width selector, and reports how often the limit is at or
above the true mean (the coverage), with its binomial error.

  --mu LIST              true signal means, e.g. 1,2,3,4,6,9 (required)
  --cl LIST              confidence levels, 0.8 to 0.995 (default 0.9)
  --if LIST              width selectors If, 1 to 7 (default 1)
  --experiments N        experiments per mean (default 10000)
  --experiments-large N  experiments per mean above --large-from (default: as --experiments)
  --large-from MU        (default 100)
  --kind KIND            signal: signal events only (default);
                         known: plus background events of mean --mub, whose density in the
                           signal fraction u is 2u, given to UpperLim with mub and fbkg = u^2;
                         unknown: the same background events, not given to UpperLim
  --mub B                background mean for the kinds known and unknown
  --seed S               random seed (default 1); same seed, same output
  --workers W            worker threads, sharing one set of tables (default: one per core)
  --tables DIR           folder holding the seven table files (default: the working folder)
  --allow-preliminary-tables
                         accept tables whose manifest says they are a quick or scaled-down run
  --csv FILE             also write the results as CSV
  --quiet                no progress line on standard error
  --shard K/N            compute only shard K (0..N-1) of N, a contiguous block of the
                         study's tasks, and write its results to --output FILE; uplim merge
                         joins the files of all N shards into this run's table (or --format
                         csv: its CSV), byte for byte
  --output FILE, -o FILE the shard file of --shard

  --check-first-estimate compare the first estimate with the root search instead:
                         for each N of --events, --replicates sets of N uniform events;
                         the limit agrees when fup changes sign within a relative 1e-3
  --events LIST          event counts N, 55 to 149999
  --replicates R         event sets per N up to 10000 (default 10; N above: at most 2)
)";
}

CoverageOptions parse_options(int argc, const char* const* argv) {
  CoverageOptions o;
  bool have_means = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) bad(option, "", "a value after it");
      return argv[++i];
    };
    if (option == "--mu") {
      o.means.clear();
      for (const auto& s : split(value())) {
        const double mu = to_double(option, s);
        if (!(mu > 0) || mu > 200000) bad(option, s, "a mean above 0 and at most 200000");
        o.means.push_back(mu);
      }
      have_means = true;
    } else if (option == "--cl") {
      o.cls.clear();
      for (const auto& s : split(value())) {
        const double cl = to_double(option, s);
        if (!(cl >= 0.8 && cl <= 0.995)) bad(option, s, "a confidence level from 0.8 to 0.995");
        o.cls.push_back(cl);
      }
    } else if (option == "--if") {
      o.ifs.clear();
      for (const auto& s : split(value())) {
        const double v = to_double(option, s);
        if (v != std::floor(v) || v < 1 || v > 7) bad(option, s, "a selector from 1 to 7");
        o.ifs.push_back(static_cast<std::int64_t>(v));
      }
    } else if (option == "--experiments") {
      o.experiments = to_count(option, value());
      if (o.experiments == 0) bad(option, "0", "at least 1");
    } else if (option == "--experiments-large") {
      o.experiments_large = to_count(option, value());
    } else if (option == "--large-from") {
      o.large_from = to_double(option, value());
    } else if (option == "--kind") {
      const std::string k = value();
      if (k == "signal") {
        o.kind = ExperimentKind::signal;
      } else if (k == "known") {
        o.kind = ExperimentKind::known_background;
      } else if (k == "unknown") {
        o.kind = ExperimentKind::unknown_background;
      } else {
        bad(option, k, "signal, known or unknown");
      }
    } else if (option == "--mub") {
      const std::string s = value();
      o.mub = to_double(option, s);
      if (!(o.mub >= 0) || o.mub > 100000) bad(option, s, "a background mean from 0 to 100000");
    } else if (option == "--seed") {
      o.seed = to_count(option, value());
    } else if (option == "--workers") {
      const std::string s = value();
      const std::uint64_t w = to_count(option, s);
      if (w < 1 || w > 1024) bad(option, s, "1 to 1024 worker threads");
      o.workers = static_cast<unsigned>(w);
    } else if (option == "--tables") {
      o.tables = value();
    } else if (option == "--allow-preliminary-tables") {
      o.allow_preliminary = true;
    } else if (option == "--csv") {
      o.csv = value();
    } else if (option == "--shard") {
      const std::string s = value();
      const auto slash = s.find('/');
      const auto whole = [](const std::string& t, std::size_t& v) {
        if (t.empty() || t.size() > 9) return false;
        for (char ch : t) {
          if (ch < '0' || ch > '9') return false;
        }
        v = std::stoul(t);
        return true;
      };
      if (slash == std::string::npos || !whole(s.substr(0, slash), o.shard_k) ||
          !whole(s.substr(slash + 1), o.shard_n) || o.shard_n == 0 || o.shard_k >= o.shard_n) {
        bad(option, s, "K/N with 0 <= K < N");
      }
    } else if (option == "--output" || option == "-o") {
      o.output = value();
      if (o.output.empty()) bad(option, "", "a file name");
    } else if (option == "--quiet") {
      o.progress = false;
    } else if (option == "--check-first-estimate") {
      o.first_estimate_check = true;
    } else if (option == "--events") {
      o.events.clear();
      for (const auto& s : split(value())) {
        const std::uint64_t n = to_count(option, s);
        if (n < 55 || n > 149999) bad(option, s, "an event count from 55 to 149999");
        o.events.push_back(static_cast<std::int64_t>(n));
      }
    } else if (option == "--replicates") {
      o.replicates = to_count(option, value());
      if (o.replicates == 0) bad(option, "0", "at least 1");
    } else {
      bad(option, "", "one of the options below\n" + usage());
    }
  }
  if (o.first_estimate_check) {
    if (o.events.empty()) bad("--events", "", "a list of event counts for --check-first-estimate");
  } else if (!have_means) {
    bad("--mu", "", "a list of true signal means");
  }
  if (o.shard_n > 0 && o.output.empty()) {
    bad("--shard", std::to_string(o.shard_k) + "/" + std::to_string(o.shard_n),
        "--output FILE for the shard's results");
  }
  if (o.shard_n == 0 && !o.output.empty()) {
    bad("--output", o.output, "--shard K/N (a whole run writes its table to standard output)");
  }
  if (o.shard_n > 0 && !o.csv.empty()) {
    bad("--csv", o.csv, "no CSV file for a shard (uplim merge writes it)");
  }
  if (o.kind != ExperimentKind::signal && !(o.mub > 0)) {
    bad("--mub", "", "a background mean above 0 for --kind " + to_string(o.kind));
  }
  if (o.kind == ExperimentKind::signal && o.mub != 0) {
    bad("--mub", std::to_string(o.mub), "no background mean with --kind signal");
  }
  return o;
}

}  // namespace uplim::coverage
