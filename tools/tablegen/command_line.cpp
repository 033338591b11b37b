/*
 * Turns command-line arguments into a TablegenCommand, and that into the runner's options. Options
 * that take a value are registered as callbacks that check the text and store it in the command,
 * or throw; parse_tablegen triggers them and converts parse errors to std::invalid_argument. Rules
 * that span several options wait for run_options, because the arguments may come in any order.
 */
#include "command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "campaign/shard_split.hpp"

namespace uplim::tablegen {

namespace {

// On failure value is left untouched, so a default held by the caller survives.
bool parse_unsigned(const std::string& text, std::uint64_t& value) {
  // Decimal digits only, as in the uplim command's options (strtoull alone
  // skips leading blanks and takes a sign).
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoull reports overflow through errno and never clears it, so an old error would otherwise
  // refuse a good number. With 64 bits, 18446744073709551615 passes and 18446744073709551616 is
  // refused.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

// Keeps empty parts so that the caller can refuse them: "a,,b" gives "a", "" and "b", a trailing
// comma adds a final "", and empty text gives a single "".
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    parts.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// An option read by `read`, which throws CLI::ValidationError with the
// generator's own message for a bad value; the last of an option given
// twice holds.
CLI::Option* value_option(CLI::App& app, const char* name,
                          const std::function<void(const std::string&)>& read,
                          const std::string& help, const char* type) {
  return app.add_option_function<std::string>(name, read, help)->take_last()->type_name(type);
}

[[noreturn]] void refuse(const std::string& message) {
  throw CLI::ValidationError(message);
}

}  // namespace

// The callbacks and flags hold references into c, so c must outlive every parse of app. Fields
// whose option is not given keep the value they had before.
void add_tablegen_options(CLI::App& app, TablegenCommand& c) {
  value_option(
      app, "--out",
      [&c](const std::string& v) {
        if (v.empty()) refuse("--out needs a folder");
        c.out = v;
      },
      "write the table files and their MANIFEST.txt into DIR (required)", "DIR");
  value_option(
      app, "--work",
      [&c](const std::string& v) {
        if (v.empty()) refuse("--work needs a folder");
        c.work = v;
      },
      "keep finished units in DIR, so that an interrupted run resumes where it stopped "
      "(default tablegen-work)",
      "DIR");
  value_option(
      app, "--seed",
      [&c](const std::string& v) {
        if (!parse_unsigned(v, c.seed)) {
          refuse("--seed needs a non-negative integer, got '" + v + "'");
        }
      },
      "seed of the random streams (default 20261221)", "S");
  app.add_flag("--quick", c.quick, "small experiment counts: complete, loadable files in seconds");
  value_option(
      app, "--scale",
      [&c](const std::string& v) {
        char* end = nullptr;
        const double s = std::strtod(v.c_str(), &end);
        // A plain decimal: strtod alone also reads hexadecimal floats.
        const bool plain = v.find_first_of("xXpP \t") == std::string::npos;
        // Written as !(s > 0) so that NaN is refused along with zero and negative numbers;
        // isfinite catches "inf" and overflow such as 1e400. An exponent is still accepted, as in
        // 1e-3.
        if (v.empty() || *end != '\0' || !(s > 0) || !std::isfinite(s) || !plain) {
          refuse("--scale needs a positive number, got '" + v + "'");
        }
        c.scale = s;
      },
      "multiply every job's experiment counts by X", "X");
  value_option(
      app, "--threads",
      [&c](const std::string& v) {
        std::uint64_t t = 0;
        // The bound is tested on the 64-bit number, before the cast below: with a 32-bit unsigned,
        // 4294967297 would otherwise wrap to 1 thread.
        if (!parse_unsigned(v, t) || t > 4096) {
          refuse("--threads needs a number of threads (0 for all cores), got '" + v + "'");
        }
        c.threads = static_cast<unsigned>(t);
      },
      "worker threads (default: all cores)", "N");
  value_option(
      app, "--shard",
      [&c](const std::string& v) {
        // Only the syntax is checked here and the text is kept; run_options parses it again to get
        // the two numbers.
        if (!campaign::parse_shard(v)) refuse("--shard needs K/N with 0 <= K < N, got '" + v + "'");
        c.shard = v;
      },
      "compute only shard K (0..N-1) of N of every job that is ready, and record it in "
      "WORK/shards/ for uplim merge",
      "K/N");
  value_option(
      app, "--only",
      [&c](const std::string& v) {
        if (v.empty()) refuse("--only needs a comma-separated list of jobs");
        // Replaces a list that c already holds instead of extending it. Names keep their order and
        // duplicates.
        c.only.clear();
        for (const auto& name : split_commas(v)) {
          if (name.empty()) refuse("--only: empty job name in '" + v + "'");
          c.only.push_back(name);
        }
      },
      "only these jobs (see --list)", "JOBS");
  value_option(
      app, "--adopt",
      [&c](const std::string& v) {
        if (v.empty()) refuse("--adopt needs a folder with a MANIFEST.txt");
        c.adopt = v;
      },
      "take the files of every job whose configuration is unchanged from DIR and its manifest "
      "(e.g. data/), compute the others; with --only, compute those jobs and adopt the rest",
      "DIR");
  app.add_flag("--no-progress", c.no_progress, "no progress line on standard error");
  app.add_flag("--force", c.force,
               "replace tables of another profile or scale in DIR (refused otherwise)");
  app.add_flag("--list", c.list, "list the jobs, their files and units");
  CLI::App* merge = app.add_subcommand(
      "merge", "assemble the files from the units that shards computed in the work folder");
  // The generator's options may follow the word merge.
  merge->fallthrough();
  // Only records the choice; run_options turns it into the mode and refuses it together with
  // --shard.
  merge->parse_complete_callback([&c] { c.merge = true; });
}

TablegenCommand parse_tablegen(const std::vector<std::string>& args) {
  TablegenCommand c;
  CLI::App app{"table generator", "uplim-tablegen"};
  add_tablegen_options(app, c);
  // CLI11 consumes a vector of arguments from its back, so {"--seed", "7"} has to be passed as
  // {"7", "--seed"}.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so this handler must come first, or a request for help
    // would be reported as a bad argument.
    throw;
  } catch (const CLI::ParseError& e) {
    throw std::invalid_argument(e.what());
  }
  return c;
}

// An empty out throws whatever the other fields say, even with c.list set.
RunOptions run_options(const TablegenCommand& c) {
  if (c.out.empty()) throw std::invalid_argument("--out DIR is required");
  RunOptions o;
  o.mode = c.merge ? RunOptions::Mode::merge : RunOptions::Mode::run;
  o.out = c.out;
  o.work = c.work;
  o.config.seed = c.seed;
  o.config.profile = c.quick ? Profile::quick : Profile::production;
  o.config.scale = c.scale;
  o.config.threads = c.threads;
  if (!c.shard.empty()) {
    if (c.merge) throw std::invalid_argument("merge assembles all shards: --shard does not apply");
    const auto shard = campaign::parse_shard(c.shard);
    // A command can also be filled in without the option callbacks, so the text is checked again
    // before the result is dereferenced.
    if (!shard)
      throw std::invalid_argument("--shard needs K/N with 0 <= K < N, got '" + c.shard + "'");
    o.shard =
        ShardSelection{static_cast<std::size_t>(shard->k), static_cast<std::size_t>(shard->n)};
  }
  o.only = c.only;
  o.adopt = c.adopt;
  o.progress = !c.no_progress;
  o.force = c.force;
  return o;
}

}  // namespace uplim::tablegen
