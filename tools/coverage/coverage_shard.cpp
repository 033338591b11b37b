/*
 * Writes the text of a shard file and merges a complete set of such files into one table and CSV.
 * The merge parses every file, checks that all belong to the same study, tables and split, and
 * sorts them by shard number. It then rebuilds the options from the study line, plans the tasks
 * again and checks each result line against its task. Only after that are the results joined in
 * task order and summed. A failed check throws std::runtime_error, so no partial result is
 * returned. shard_text and parse_shard describe the same layout and must change together.
 */
#include "coverage_shard.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "campaign/shard_split.hpp"
#include "coverage_report.hpp"
#include "coverage_tasks.hpp"
#include "files/bounded_read.hpp"
#include "first_estimate_check.hpp"

namespace uplim::coverage {
namespace {

std::string shortest(double v) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

// No space follows the comma: the merge splits the study line at white space, and a list such as
// 0.9,0.95 must stay one word.
template <class T>
std::string list(const std::vector<T>& values) {
  std::string s;
  for (const T& v : values) {
    if (!s.empty()) s += ',';
    if constexpr (std::is_floating_point_v<T>) {
      s += shortest(v);
    } else {
      s += std::to_string(v);
    }
  }
  return s;
}

// Being noreturn, it lets callers go on as if the check had passed, without a return of their own.
[[noreturn]] void refuse(const std::string& file, const std::string& what) {
  throw std::runtime_error(file + ": " + what);
}

// A shard file is small (a line per task): anything else is refused before it
// is read, so that a device or a huge file never fills the memory.
constexpr std::uintmax_t kLargestShardFile = std::uintmax_t{1} << 30;

// A failed read leaves the result false with its message in `error`; otherwise the bytes are moved
// out rather than copied.
std::string read_shard_file(const std::string& file) {
  auto read = files::read_bounded_file(file, kLargestShardFile,
                                       "that a shard file of uplim coverage takes");
  if (!read) throw std::runtime_error(read.error);
  return std::move(read.bytes);
}

// One parsed shard file. `study` and `tables` hold the text after the keyword unchanged, since the
// merge compares them as strings. After parse_shard, k < n, and `results` has `count` entries,
// entry t belonging to task first + t.
struct Shard {
  std::string file;
  std::string study;
  std::string tables;
  std::size_t k = 0, n = 0, first = 0, count = 0, total = 0;
  std::vector<std::string> results;
};

// Takes the whole of `text` or fails: from_chars accepts no leading space or sign here and reports
// overflow, and the pointer test refuses "12x", where it stops at the x. `value` may have been set
// even when the answer is false.
bool read_number(const std::string& text, std::size_t& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

Shard parse_shard(const std::string& file, const std::string& text) {
  Shard s;
  s.file = file;
  std::istringstream in(text);
  std::string line;
  std::size_t number = 0;
  // Moves to the next line, which must exist. `number` is raised only after a successful read, so
  // it is the number of the line in `line`, as bad_line reports it.
  auto next = [&](const char* what) {
    if (!std::getline(in, line)) {
      refuse(file, "ends before its " + std::string(what) + " (a shard file cut short?)");
    }
    ++number;
  };
  auto bad_line = [&](const std::string& expected) {
    refuse(file, "line " + std::to_string(number) + ": expected " + expected + ", found '" +
                     line.substr(0, 80) + "'");
  };
  next("first line");
  if (line != kShardFormat) {
    refuse(file, "not a shard file of uplim coverage (its first line is not \"" +
                     std::string(kShardFormat) + "\"; write one with uplim coverage --shard)");
  }
  next("study line");
  // rfind with position 0 tests only the start of the line, so this means "begins with".
  if (line.rfind("study ", 0) != 0) bad_line("'study' and the study's options");
  s.study = line.substr(6);
  next("tables line");
  if (line.rfind("tables ", 0) != 0) bad_line("'tables' and the tables' checksums");
  s.tables = line.substr(7);
  next("shard line");
  {
    std::istringstream words(line);
    std::string w0, k, w2, n, extra;
    // Exactly four words: the read of `extra` has to fail. "shard 1 of 3" gives k = 1 and n = 3,
    // while "shard 3 of 3" is refused. The merge uses k as an index below n, and the split below
    // needs n > 0.
    if (!(words >> w0 >> k >> w2 >> n) || (words >> extra) || w0 != "shard" || w2 != "of" ||
        !read_number(k, s.k) || !read_number(n, s.n) || s.n == 0 || s.k >= s.n) {
      bad_line("'shard K of N' with 0 <= K < N");
    }
  }
  next("tasks line");
  {
    std::istringstream words(line);
    std::string w0, first, count, w3, total, extra;
    if (!(words >> w0 >> first >> count >> w3 >> total) || (words >> extra) || w0 != "tasks" ||
        w3 != "of" || !read_number(first, s.first) || !read_number(count, s.count) ||
        !read_number(total, s.total)) {
      bad_line("'tasks FIRST COUNT of TOTAL'");
    }
    // The block is computed again from the total, k and n rather than believed. This keeps first +
    // count within the total and the blocks of different shards apart, on which the merge relies
    // when it indexes tasks and joins results.
    if (shard_tasks(s.total, s.k, s.n) != std::make_pair(s.first, s.count)) {
      refuse(file, "line " + std::to_string(number) + ": shard " + std::to_string(s.k) + " of " +
                       std::to_string(s.n) + " holds other tasks than " + line.substr(6));
    }
  }
  // Nothing is reserved for `count`: a file that claims more results than it has ends in next's
  // message, not in a large allocation.
  for (std::size_t t = 0; t < s.count; ++t) {
    next("results");
    // An early "end" means fewer results than the tasks line promises; caught here, the message
    // names the task that lacks one.
    if (line.empty() || line == "end")
      bad_line("the result of task " + std::to_string(s.first + t));
    s.results.push_back(line);
  }
  // Finds a file cut after its last result, and one with more results than announced.
  next("last line 'end'");
  if (line != "end") bad_line("'end'");
  return s;
}

// The line of a shard file that holds the result of its first task.
constexpr std::size_t kFirstResultLine = 6;

// A hexadecimal float as %a writes it, finite and not negative (or "inf",
// where `infinite` allows it).
bool exact_sum(const std::string& word, bool infinite, double& value) {
  if (infinite && word == "inf") {
    value = INFINITY;
    return true;
  }
  // The prefix rules out signs, "nan" and decimal numbers.
  if (word.rfind("0x", 0) != 0) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  // "0x1.8p+1" gives 3. A bare "0x" fails because strtod reads the 0 and stops at the x; a number
  // too large becomes infinite and fails isfinite.
  return *end == '\0' && std::isfinite(value) && value >= 0;
}

// What is wrong with one task's result line (empty: nothing): per (CL, If)
// the tally of the task's `experiments`, or for the first-estimate check
// two flags and a relative difference.
std::string result_problem(const std::string& line, std::size_t combos, std::uint64_t experiments,
                           bool first_estimate) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  if (w.size() != 3 * combos) {
    return "expected " + std::to_string(3 * combos) + " numbers (3 for each of the study's " +
           std::to_string(combos) + " levels and selectors), found " + std::to_string(w.size());
  }
  for (std::size_t c = 0; c < combos; ++c) {
    std::size_t counts[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      // The words of combination c are 3c, 3c + 1 and 3c + 2: two counts, then the sum. With two
      // levels and two selectors a line has 12 words, and c = 1 takes words 3 to 5.
      if (!read_number(w[3 * c + i], counts[i])) {
        return "'" + w[3 * c + i] + "' is no count";
      }
    }
    const std::uint64_t most = first_estimate ? 1 : experiments;
    if (counts[0] > most || counts[1] > most) {
      return "a count above the task's " + std::to_string(most) +
             (first_estimate ? " (a flag is 0 or 1)" : " experiments");
    }
    double sum = 0;
    if (!exact_sum(w[3 * c + 2], first_estimate, sum)) {
      return "'" + w[3 * c + 2] + "' is no exact sum (a hexadecimal number, not negative)";
    }
  }
  return {};
}

}  // namespace

// parse_shard checks files against this split, so a change to it makes files written with
// different blocks unreadable.
std::pair<std::size_t, std::size_t> shard_tasks(std::size_t total, std::size_t k, std::size_t n) {
  // The split of uplim expected's experiments, here over tasks.
  const auto block = campaign::shard_range(total, campaign::ShardSpec{k, n});
  return {static_cast<std::size_t>(block.first), static_cast<std::size_t>(block.count)};
}

// The merge compares this text literally between shards and then parses it, so order and spelling
// matter. Options without influence on the results, such as the number of workers or the CSV path,
// are left out, so shards run with different ones still fit together.
std::string study_arguments(const CoverageOptions& o) {
  std::string s;
  if (o.first_estimate_check) {
    s = "--check-first-estimate --events " + list(o.events) + " --replicates " +
        std::to_string(o.replicates);
  } else {
    s = "--mu " + list(o.means) + " --experiments " + std::to_string(o.experiments) +
        " --experiments-large " + std::to_string(o.experiments_large) + " --large-from " +
        shortest(o.large_from);
  }
  s += " --cl " + list(o.cls) + " --if " + list(o.ifs) + " --kind " + to_string(o.kind);
  if (o.kind != ExperimentKind::signal) s += " --mub " + shortest(o.mub);
  s += " --seed " + std::to_string(o.seed);
  return s;
}

// The count on the tasks line is results.size(), so `results` must be the shard's full block or
// parse_shard refuses the file. Each result must be a single line, neither empty nor "end".
std::string shard_text(const CoverageOptions& options, const std::string& tables, std::size_t k,
                       std::size_t n, std::size_t first, std::size_t total,
                       const std::vector<std::string>& results) {
  std::string text = std::string(kShardFormat) + "\n";
  text += "study " + study_arguments(options) + "\n";
  text += "tables " + tables + "\n";
  text += "shard " + std::to_string(k) + " of " + std::to_string(n) + "\n";
  text += "tasks " + std::to_string(first) + " " + std::to_string(results.size()) + " of " +
          std::to_string(total) + "\n";
  for (const std::string& r : results) text += r + "\n";
  text += "end\n";
  return text;
}

// The line break belongs to the comparison, so a first line that merely starts with the format's
// name does not match. A text shorter than the head compares unequal.
bool is_shard_text(const std::string& text) {
  const std::string head = std::string(kShardFormat) + "\n";
  return text.compare(0, head.size(), head) == 0;
}

MergedCoverage merge_shard_files(const std::vector<std::string>& files) {
  if (files.empty()) throw std::runtime_error("no shard files to merge");
  std::vector<Shard> shards;
  for (const std::string& f : files) shards.push_back(parse_shard(f, read_shard_file(f)));
  // This reference and the pointers in by_k point into `shards`, which must not grow from here on.
  const Shard& a = shards.front();
  std::vector<const Shard*> by_k(a.n, nullptr);
  for (const Shard& s : shards) {
    if (s.study != a.study) {
      refuse(s.file, "computed for another study than " + a.file + " (its options differ: '" +
                         s.study + "' against '" + a.study + "')");
    }
    if (s.tables != a.tables) {
      refuse(s.file, "computed with other tables than " + a.file + " (their checksums differ)");
    }
    // Must come before by_k is indexed: s.k is known to be below s.n, and only this test makes s.n
    // the size of by_k.
    if (s.n != a.n || s.total != a.total) {
      refuse(s.file, "shard " + std::to_string(s.k) + " of " + std::to_string(s.n) +
                         " belongs to another split than " + a.file + " (shard " +
                         std::to_string(a.k) + " of " + std::to_string(a.n) + ")");
    }
    if (by_k[s.k] != nullptr) {
      refuse(s.file, "shard " + std::to_string(s.k) + " of " + std::to_string(s.n) +
                         " is also in " + by_k[s.k]->file);
    }
    by_k[s.k] = &s;
  }
  std::string missing;
  for (std::size_t k = 0; k < a.n; ++k) {
    // With shard 1 of 3 alone this gives "0, 2"; the comma later selects the plural in the
    // message.
    if (by_k[k] == nullptr) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
  }
  if (!missing.empty()) {
    throw std::runtime_error("the shards of " + std::to_string(a.n) + " miss shard" +
                             (missing.find(',') == std::string::npos ? " " : "s ") + missing +
                             " (given: " + std::to_string(shards.size()) + " files, the first " +
                             a.file + ")");
  }

  // The options come back from the study line, as the shards parsed theirs.
  std::vector<std::string> words{"uplim-coverage"};
  {
    std::istringstream in(a.study);
    for (std::string w; in >> w;) words.push_back(w);
  }
  // The pointers refer to the strings in `words`, which must outlive the parse unchanged. Its
  // first word stands for the program name, which parse_options skips.
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  CoverageOptions options;
  try {
    options = parse_options(static_cast<int>(argv.size()), argv.data());
  } catch (const std::invalid_argument& e) {
    refuse(a.file, std::string("its study line does not read as options: ") + e.what());
  }
  const std::vector<Task> tasks =
      options.first_estimate_check ? plan_first_estimate_check(options) : plan_coverage(options);
  // Needed before tasks[s->first + t] below: parse_shard bounded the blocks by the file's total,
  // not by the number of tasks planned here.
  if (tasks.size() != a.total) {
    refuse(a.file, "its study has " + std::to_string(tasks.size()) + " tasks, the file says " +
                       std::to_string(a.total));
  }
  // Every result, field by field, before it reaches a sum: a line edited or
  // cut short, or from another study, is named with its file and line.
  const std::size_t combos = options.cls.size() * options.ifs.size();
  for (const Shard* s : by_k) {
    for (std::size_t t = 0; t < s->results.size(); ++t) {
      const Task& task = tasks[s->first + t];
      const std::string problem = result_problem(s->results[t], combos, task.end - task.begin,
                                                 options.first_estimate_check);
      if (!problem.empty()) {
        refuse(s->file, "line " + std::to_string(kFirstResultLine + t) + ", the result of task " +
                            std::to_string(s->first + t) + ": " + problem);
      }
    }
  }
  std::vector<std::string> results;
  results.reserve(tasks.size());
  // Going by shard number, not by the order of the files given, puts results[i] next to tasks[i].
  // For 10 tasks in 3 shards, the results of tasks 4 to 6 from shard 1 follow those of 0 to 3.
  for (const Shard* s : by_k) results.insert(results.end(), s->results.begin(), s->results.end());

  MergedCoverage merged;
  if (options.first_estimate_check) {
    const auto rows = merge_first_estimate(options, tasks, results);
    merged.table = first_estimate_table(rows);
    merged.csv = first_estimate_csv(rows);
  } else {
    const auto rows = merge_coverage(options, tasks, results);
    merged.table = coverage_table(options, rows);
    merged.csv = coverage_csv(options, rows);
  }
  return merged;
}

}  // namespace uplim::coverage
