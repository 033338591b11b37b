/*
 * Turns the study's command line into a CoverageOptions and refuses values and combinations the
 * study does not accept. add_options registers callbacks on a CLI11 app; during the parse they
 * convert the option texts with the small readers below and store them in the caller's options.
 * Checks that involve a single value happen there, while check_options compares the options with
 * each other and so has to run after the whole parse. Refusals start in bad() as
 * std::invalid_argument, and the callbacks pass them on as CLI11 errors.
 */
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "campaign/shard_split.hpp"
#include "coverage/options.hpp"

namespace uplim::coverage {
namespace {

// Builds messages such as "--if 9: expected a selector from 1 to 7". Being noreturn, it lets
// callers go on as if the value were good.
[[noreturn]] void bad(std::string_view option, std::string_view value, std::string_view expected) {
  throw std::invalid_argument(std::string(option) + " " + std::string(value) + ": expected " +
                              std::string(expected));
}

// The number syntax of the data files and of the uplim command's options:
// plain decimals. strtod alone also reads hexadecimal floats, "inf", "nan"
// and leading blanks.
bool plain_decimal(const std::string& text) {
  for (char c : text) {
    // Only e and E pass, for exponents: 2e4 is accepted, 0x10 stops at the x and inf at the i. The
    // cast is needed because isalpha and isspace are undefined for negative char values.
    if ((std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') ||
        std::isspace(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  // True means only that no refused character occurs; an empty text or "1,2" gets here too. The
  // callers therefore also check that strtod consumed the whole text.
  return true;
}

double to_double(std::string_view option, const std::string& text) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // make a good number look bad.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // The empty text needs its own test: strtod leaves end at its terminating null, which looks like
  // a complete read. An overflow such as 1e999 is caught by errno and by isfinite.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || !plain_decimal(text))
    bad(option, text, "a number");
  return v;
}

// Reads through a double, so 1.5e3 gives 1500 while 2.5 is refused.
std::uint64_t to_count(std::string_view option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  // Accept 2e4 as well as 20000.
  const double v = std::strtod(text.c_str(), &end);
  // Whole numbers up to 1e15 lie below 2^53 and are exact as doubles, so the cast below loses
  // nothing. Writing !(v >= 0) rather than v < 0 also refuses a NaN.
  if (text.empty() || *end != '\0' || errno != 0 || !(v >= 0) || v > 1e15 || v != std::floor(v) ||
      !plain_decimal(text)) {
    bad(option, text, "a non-negative whole number");
  }
  return static_cast<std::uint64_t>(v);
}

// Keeps empty parts: "1,,2" gives three parts and an empty text gives one. The number readers
// refuse an empty part, so a stray comma in a list is an error and is not skipped.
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

// The words are those --kind reads, so messages name a kind as the user typed it.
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

// The callbacks keep a reference to o and run during app.parse, so o must live at least until the
// parse is done.
void add_options(CLI::App& app, CoverageOptions& o) {
  // Each value is read by the study's own rules (plain decimals, counts such
  // as 2e4); the last of an option given twice holds.
  // A bad value is a parse error of CLI11, with the study's message.
  const auto option = [&app](const char* name, std::function<void(const std::string&)> read,
                             const std::string& help) {
    const auto checked = [read = std::move(read)](const std::string& v) {
      try {
        read(v);
      } catch (const std::invalid_argument& e) {
        // CLI11's parse errors include ValidationError, so a caller's ParseError handler also
        // receives the study's own refusals.
        throw CLI::ValidationError(e.what());
      }
    };
    return app.add_option_function<std::string>(name, checked, help)->take_last();
  };
  option(
      "--mu",
      [&o](const std::string& v) {
        o.means.clear();
        for (const auto& s : split(v)) {
          const double mu = to_double("--mu", s);
          // With at most 200000 here and 100000 for --mub, the expected number of events stays at
          // or below 300000, under the 400000 above which CoverageExperiment::draw throws.
          if (!(mu > 0) || mu > 200000) bad("--mu", s, "a mean above 0 and at most 200000");
          o.means.push_back(mu);
        }
      },
      "true signal means, e.g. 1,2,3,4,6,9 (required)")
      ->type_name("LIST");
  option(
      "--cl",
      [&o](const std::string& v) {
        // The given list replaces the default level; without the clear it would be added to it.
        o.cls.clear();
        for (const auto& s : split(v)) {
          const double cl = to_double("--cl", s);
          if (!(cl >= 0.8 && cl <= 0.995)) bad("--cl", s, "a confidence level from 0.8 to 0.995");
          o.cls.push_back(cl);
        }
      },
      "confidence levels, 0.8 to 0.995 (default 0.9)")
      ->type_name("LIST");
  option(
      "--if",
      [&o](const std::string& v) {
        o.ifs.clear();
        for (const auto& s : split(v)) {
          const double x = to_double("--if", s);
          // limit_of uses the selector minus 1 as an index into kMinWidths, so 0 must not get
          // through. Reading a double first lets 1.5 be refused instead of cut to 1.
          if (x != std::floor(x) || x < 1 || x > 7) bad("--if", s, "a selector from 1 to 7");
          o.ifs.push_back(static_cast<std::int64_t>(x));
        }
      },
      "width selectors If, 1 to 7 (default 1)")
      ->type_name("LIST");
  option(
      "--experiments",
      [&o](const std::string& v) {
        o.experiments = to_count("--experiments", v);
        // The coverage is a fraction of the experiments, so there must be at least one to divide
        // by.
        if (o.experiments == 0) bad("--experiments", "0", "at least 1");
      },
      "experiments per mean (default 10000)")
      ->type_name("N");
  option(
      "--experiments-large",
      [&o](const std::string& v) { o.experiments_large = to_count("--experiments-large", v); },
      "experiments per mean above --large-from (default: as --experiments)")
      ->type_name("N");
  option(
      "--large-from", [&o](const std::string& v) { o.large_from = to_double("--large-from", v); },
      "(default 100)")
      ->type_name("MU");
  option(
      "--kind",
      [&o](const std::string& k) {
        if (k == "signal") {
          o.kind = ExperimentKind::signal;
        } else if (k == "known") {
          o.kind = ExperimentKind::known_background;
        } else if (k == "unknown") {
          o.kind = ExperimentKind::unknown_background;
        } else {
          bad("--kind", k, "signal, known or unknown");
        }
      },
      "signal: signal events only (default); known: plus background events of mean --mub, "
      "whose density in the signal fraction u is 2u, given to UpperLim with mub and fbkg = u^2; "
      "unknown: the same background events, not given to UpperLim")
      ->type_name("KIND");
  option(
      "--mub",
      [&o](const std::string& s) {
        o.mub = to_double("--mub", s);
        // A mean of 0 passes here because --kind may still follow on the command line;
        // check_options settles whether the two fit together.
        if (!(o.mub >= 0) || o.mub > 100000) bad("--mub", s, "a background mean from 0 to 100000");
      },
      "background mean for the kinds known and unknown")
      ->type_name("B");
  // Seeds follow the rules for counts: whole numbers up to 1e15, with 2e4 and 20000 giving the
  // same seed.
  option(
      "--seed", [&o](const std::string& v) { o.seed = to_count("--seed", v); },
      "random seed (default 1); same seed, same output")
      ->type_name("S");
  option(
      "--workers",
      [&o](const std::string& s) {
        const std::uint64_t w = to_count("--workers", s);
        // 0 is refused although run_study takes a workers value of 0 as one per core; that choice
        // is made by leaving the option out. The test comes before the cast, which could cut a
        // large count to a small one.
        if (w < 1 || w > 1024) bad("--workers", s, "1 to 1024 worker threads");
        o.workers = static_cast<unsigned>(w);
      },
      "worker threads, sharing one set of tables (default: one per core)")
      ->type_name("W");
  option(
      "--tables", [&o](const std::string& v) { o.tables = v; },
      "folder holding the seven table files (default: the working folder)")
      ->type_name("DIR");
  app.add_flag("--allow-preliminary-tables", o.allow_preliminary,
               "accept tables whose manifest says they are a quick or scaled-down run");
  option(
      "--csv", [&o](const std::string& v) { o.csv = v; }, "also write the results as CSV")
      ->type_name("FILE");
  app.add_flag_callback(
      "--quiet", [&o] { o.progress = false; }, "no progress line on standard error");
  option(
      "--shard",
      [&o](const std::string& s) {
        const auto shard = campaign::parse_shard(s);
        // The cap of 999999999 keeps N within a size_t even where that has 32 bits.
        if (!shard || shard->n > 999999999) bad("--shard", s, "K/N with 0 <= K < N");
        o.shard_k = static_cast<std::size_t>(shard->k);
        o.shard_n = static_cast<std::size_t>(shard->n);
      },
      "compute only shard K (0..N-1) of N, a contiguous block of the study's tasks, and write "
      "its results to --output FILE; uplim merge joins the files of all N shards into this "
      "run's table (or --format csv: its CSV), byte for byte")
      ->type_name("K/N");
  option(
      "-o,--output",
      [&o](const std::string& v) {
        // check_options takes an empty output as "not given", so an explicit empty name has to be
        // refused here.
        if (v.empty()) bad("--output", "", "a file name");
        o.output = v;
      },
      "the shard file of --shard")
      ->type_name("FILE");
  app.add_flag("--check-first-estimate", o.first_estimate_check,
               "compare the first estimate with the root search instead: for each N of --events, "
               "--replicates sets of N uniform events; the limit agrees when fup changes sign "
               "within a relative 1e-3");
  option(
      "--events",
      [&o](const std::string& v) {
        o.events.clear();
        for (const auto& s : split(v)) {
          const std::uint64_t n = to_count("--events", s);
          if (n < 55 || n > 149999) bad("--events", s, "an event count from 55 to 149999");
          o.events.push_back(static_cast<std::int64_t>(n));
        }
      },
      "event counts N, 55 to 149999")
      ->type_name("LIST");
  option(
      "--replicates",
      [&o](const std::string& v) {
        o.replicates = to_count("--replicates", v);
        if (o.replicates == 0) bad("--replicates", "0", "at least 1");
      },
      "event sets per N up to 10000 (default 10; N above: at most 2)")
      ->type_name("R");
}

// Throws at the first rule broken, so the user sees one message at a time.
void check_options(const CoverageOptions& o) {
  // Each mode requires its own list: event counts for the first-estimate check, signal means for
  // the coverage study.
  if (o.first_estimate_check) {
    if (o.events.empty()) bad("--events", "", "a list of event counts for --check-first-estimate");
  } else if (o.means.empty()) {
    bad("--mu", "", "a list of true signal means");
  }
  // shard_n above 0 is the sign that --shard was given. --shard and --output need each other, and
  // --csv is excluded: "--shard 0/4" alone is refused for want of a file name.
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
  // An explicit "--mub 0" is accepted with the signal kind, since only a nonzero mean contradicts
  // it.
  if (o.kind == ExperimentKind::signal && o.mub != 0) {
    bad("--mub", std::to_string(o.mub), "no background mean with --kind signal");
  }
}

// Unlike coverage_main it neither prints nor ends the program: bad options, and also --help, which
// CLI11 throws as a ParseError, reach the caller as std::invalid_argument.
CoverageOptions parse_options(int argc, const char* const* argv) {
  CoverageOptions o;
  CLI::App app{"coverage study", "uplim-coverage"};
  add_options(app, o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    throw std::invalid_argument(e.what());
  }
  check_options(o);
  return o;
}

}  // namespace uplim::coverage
