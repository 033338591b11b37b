#include "command_line.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace uplim::tablegen {

namespace {

bool parse_unsigned(const std::string& text, std::uint64_t& value) {
  // Decimal digits only, as in the uplim command's options (strtoull alone
  // skips leading blanks and takes a sign).
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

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

}  // namespace

const char* usage_text() {
  return "usage: uplim-tablegen [merge] --out DIR [--work DIR] [--seed S] [--quick] [--scale X]\n"
         "                      [--threads N] [--shard K/N] [--only JOB,...] [--adopt DIR]\n"
         "                      [--no-progress] [--force]\n"
         "       uplim-tablegen --list | --help\n"
         "Writes the table files into DIR. Finished units are kept in the work folder\n"
         "(default tablegen-work), so an interrupted run resumes where it stopped.\n"
         "  merge        assemble the files from the units that shards computed\n"
         "  --seed S     seed of the random streams (default 20261221)\n"
         "  --quick      small experiment counts: complete, loadable files in seconds\n"
         "  --scale X    multiply every job's experiment counts by X\n"
         "  --threads N  worker threads (default: all cores)\n"
         "  --shard K/N  compute only shard K (0..N-1) of N of every job that is ready\n"
         "  --only JOBS  only these jobs (see --list)\n"
         "  --adopt DIR  take the files of every job whose configuration is unchanged\n"
         "               from DIR and its manifest (e.g. data/), compute the others;\n"
         "               with --only, compute those jobs and adopt the rest\n"
         "  --force      replace tables of another profile or scale in DIR (refused otherwise)\n";
}

std::variant<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  std::size_t i = 0;
  if (!args.empty() && args[0] == "merge") {
    cl.options.mode = RunOptions::Mode::merge;
    i = 1;
  }
  bool have_out = false;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& v) -> bool {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      cl.help = true;
    } else if (a == "--list") {
      cl.list = true;
    } else if (a == "--quick") {
      cl.options.config.profile = Profile::quick;
    } else if (a == "--force") {
      cl.options.force = true;
    } else if (a == "--no-progress") {
      cl.options.progress = false;
    } else if (a == "--out") {
      if (!value(v) || v.empty()) return "--out needs a folder";
      cl.options.out = v;
      have_out = true;
    } else if (a == "--work") {
      if (!value(v) || v.empty()) return "--work needs a folder";
      cl.options.work = v;
    } else if (a == "--seed") {
      std::uint64_t s = 0;
      if (!value(v) || !parse_unsigned(v, s))
        return "--seed needs a non-negative integer, got '" + v + "'";
      cl.options.config.seed = s;
    } else if (a == "--threads") {
      std::uint64_t t = 0;
      if (!value(v) || !parse_unsigned(v, t) || t > 4096) {
        return "--threads needs a number of threads (0 for all cores), got '" + v + "'";
      }
      cl.options.config.threads = static_cast<unsigned>(t);
    } else if (a == "--scale") {
      if (!value(v)) return "--scale needs a positive number";
      char* end = nullptr;
      const double s = std::strtod(v.c_str(), &end);
      // A plain decimal: strtod alone also reads hexadecimal floats.
      const bool plain = v.find_first_of("xXpP \t") == std::string::npos;
      if (v.empty() || *end != '\0' || !(s > 0) || !std::isfinite(s) || !plain) {
        return "--scale needs a positive number, got '" + v + "'";
      }
      cl.options.config.scale = s;
    } else if (a == "--shard") {
      if (!value(v)) return "--shard needs K/N";
      const auto slash = v.find('/');
      std::uint64_t k = 0, n = 0;
      if (slash == std::string::npos || !parse_unsigned(v.substr(0, slash), k) ||
          !parse_unsigned(v.substr(slash + 1), n) || n == 0 || k >= n) {
        return "--shard needs K/N with 0 <= K < N, got '" + v + "'";
      }
      cl.options.shard = ShardSelection{static_cast<std::size_t>(k), static_cast<std::size_t>(n)};
    } else if (a == "--adopt") {
      if (!value(v) || v.empty()) return "--adopt needs a folder with a MANIFEST.txt";
      cl.options.adopt = v;
    } else if (a == "--only") {
      if (!value(v) || v.empty()) return "--only needs a comma-separated list of jobs";
      for (const auto& name : split_commas(v)) {
        if (name.empty()) return "--only: empty job name in '" + v + "'";
        cl.options.only.push_back(name);
      }
    } else {
      return "unknown argument '" + a + "'";
    }
  }
  if (cl.help || cl.list) return cl;
  if (!have_out) return "--out DIR is required";
  if (cl.options.mode == RunOptions::Mode::merge && cl.options.shard) {
    return "merge assembles all shards: --shard does not apply";
  }
  return cl;
}

}  // namespace uplim::tablegen
