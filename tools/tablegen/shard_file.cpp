/*
 * Writes, parses and cross-checks the text records that shards leave behind, so that a merge
 * starts only from a consistent set. The parser judges one text on its own and settles word
 * counts, ranges and the form of digests. check_shard_records then compares the parsed records
 * with each other without opening a unit, and check_shard_units loads the units and recomputes
 * their digest. The set check leans on what the parser ensures, such as K < N and blocks that stay
 * within their job's total, so records built in another way must keep those rules too. Failures
 * found here are thrown as std::runtime_error.
 */
#include "shard_file.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "uplim/sha256.hpp"
#include "work_store.hpp"

namespace uplim::tablegen {

namespace {

[[noreturn]] void refuse(const std::string& file, const std::string& what) {
  throw std::runtime_error(file + ": " + what);
}

// Takes digits only, so a sign, a blank or an empty word fails before any conversion. from_chars
// then reports a value beyond 64 bits, such as 18446744073709551616, as an error instead of
// wrapping it. Leading zeros pass: "007" reads as 7.
bool whole(const std::string& text, std::uint64_t& v) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Upper-case digits are refused, so that equal digests are equal strings and can be compared as
// text.
bool hex_digest(const std::string& text, std::size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Splits at runs of white space, so a name that contains a blank becomes two words and fails the
// word counts in the parser.
std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The last unit is inclusive: first 6 with count 6 reads "units 6..11". An empty block has no last
// unit, so it is handled first.
std::string range_text(const campaign::UnitRange& r) {
  return r.count == 0 ? "no units"
                      : "units " + std::to_string(r.first) + ".." + std::to_string(r.end() - 1);
}

// Joins the names in record order; check_shard_records uses the result as the key of a phase. The
// same jobs in another order therefore count as another phase. Job names must hold no comma for
// the key to be unambiguous.
std::string job_names(const ShardRecord& r) {
  std::string names;
  for (const auto& j : r.jobs) names += (names.empty() ? "" : ",") + j.job;
  return names;
}

}  // namespace

std::string units_digest(const std::vector<std::string>& payloads) {
  std::string digests;
  // Hashing each payload by itself keeps the unit boundaries in the result: the payloads "ab", "c"
  // and "a", "bc" join to the same bytes but give different digests here.
  for (const auto& p : payloads) digests += sha256_hex(p) + "\n";
  return sha256_hex(digests);
}

// The line order is part of the format, because parse_shard_record reads the header fields in
// exactly this sequence. The member `file` is not written; the parser takes it from its caller.
std::string shard_record_text(const ShardRecord& r) {
  std::string text = std::string(kShardRecordFormat) + "\n";
  text += "generator " + r.generator + "\n";
  text += "config " + r.config + "\n";
  text += "out " + r.out.string() + "\n";
  text += "work " + r.work.string() + "\n";
  text += "shard " + std::to_string(r.shard.k) + " of " + std::to_string(r.shard.n) + "\n";
  for (const auto& j : r.jobs) {
    text += "job " + j.job + " fingerprint " + j.fingerprint + " units " +
            std::to_string(j.units.first) + " " + std::to_string(j.units.count) + " of " +
            std::to_string(j.total) + " sha256 " + j.units_sha256 + "\n";
    // An input line does not name its job. It belongs to the job line before it, so the two loops
    // must stay nested.
    for (const auto& [name, sha] : j.inputs) text += "input " + name + " " + sha + "\n";
  }
  // This marker is what lets the parser tell a complete record from one cut off after a whole
  // line.
  text += "end\n";
  return text;
}

ShardRecord parse_shard_record(const std::string& file, const std::string& text) {
  ShardRecord r;
  r.file = file;
  std::istringstream in(text);
  std::string line;
  std::size_t number = 0;
  // Reads into the shared `line` and counts it, so bad_line reports on the line read last. `what`
  // names the part that is missing when the text ends early.
  auto next = [&](const char* what) {
    if (!std::getline(in, line)) {
      refuse(file, "ends before its " + std::string(what) + " (a shard record cut short?)");
    }
    ++number;
  };
  auto bad_line = [&](const std::string& expected) {
    refuse(file, "line " + std::to_string(number) + ": expected " + expected + ", found '" +
                     line.substr(0, 80) + "'");
  };
  auto field = [&](const char* key, const char* what) {
    next(what);
    const std::string prefix = std::string(key) + " ";
    // An empty value is refused. Everything after the key and one blank is kept as it stands, so a
    // folder name with blanks survives.
    if (line.rfind(prefix, 0) != 0 || line.size() == prefix.size()) {
      bad_line("'" + prefix + "' and " + what);
    }
    return line.substr(prefix.size());
  };
  next("first line");
  if (line != kShardRecordFormat) {
    refuse(file, "not a shard record of the table generator (its first line is not \"" +
                     std::string(kShardRecordFormat) + "\")");
  }
  r.generator = field("generator", "the generator version");
  r.config = field("config", "the seed, profile and scale");
  {
    const auto w = words_of(r.config);
    std::uint64_t seed = 0;
    // The seed is converted only to prove that it fits 64 bits. The record keeps the text, which
    // is later compared literally between shards. The scale is not examined here; config_of in the
    // merge converts it.
    if (w.size() != 6 || w[0] != "seed" || !whole(w[1], seed) || w[2] != "profile" ||
        (w[3] != "quick" && w[3] != "production") || w[4] != "scale") {
      bad_line("'config seed S profile quick|production scale X'");
    }
  }
  r.out = field("out", "the output folder");
  r.work = field("work", "the work folder");
  next("shard line");
  {
    const auto w = words_of(line);
    // Shards count from 0, so the last of four is "shard 3 of 4". K < N is what allows
    // check_shard_records to use K as an index into N places.
    if (w.size() != 4 || w[0] != "shard" || w[2] != "of" || !whole(w[1], r.shard.k) ||
        !whole(w[3], r.shard.n) || r.shard.n == 0 || r.shard.k >= r.shard.n) {
      bad_line("'shard K of N' with 0 <= K < N");
    }
  }
  for (;;) {
    next("last line 'end'");
    if (line == "end") break;
    const auto w = words_of(line);
    if (!w.empty() && w[0] == "input") {
      // The test for an earlier job must come first, since the input is attached to jobs.back().
      if (r.jobs.empty() || w.size() != 3 || !hex_digest(w[2], 64)) {
        bad_line("'input FILE SHA-256' after a job line");
      }
      r.jobs.back().inputs.emplace_back(w[1], w[2]);
      continue;
    }
    ShardJobRecord j;
    // The word count is tested first because the tests after it index up to w[10].
    if (w.size() != 11 || w[0] != "job" || w[2] != "fingerprint" || !hex_digest(w[3], 16) ||
        w[4] != "units" || !whole(w[5], j.units.first) || !whole(w[6], j.units.count) ||
        w[7] != "of" || !whole(w[8], j.total) || w[9] != "sha256" || !hex_digest(w[10], 64)) {
      bad_line("'job NAME fingerprint F units FIRST COUNT of TOTAL sha256 D', 'input' or 'end'");
    }
    // Written as a subtraction because first + count could wrap around. The first test keeps total
    // - first from wrapping in turn. With a total of 25 and first 20, a count of 6 is refused
    // since only 5 units remain.
    if (j.units.first > j.total || j.units.count > j.total - j.units.first) {
      bad_line("a block of units within the job's " + w[8]);
    }
    for (const auto& other : r.jobs) {
      if (other.job == w[1]) bad_line("each job once (" + w[1] + " is listed twice)");
    }
    j.job = w[1];
    j.fingerprint = w[3];
    j.units_sha256 = w[10];
    r.jobs.push_back(std::move(j));
  }
  // The line break that closes 'end' is fine, but a further line is refused, even a blank one.
  if (std::getline(in, line)) {
    ++number;
    bad_line("nothing after 'end'");
  }
  if (r.jobs.empty()) refuse(file, "lists no job");
  return r;
}

// The fingerprints go into the hash, so the same jobs under another configuration get another file
// name. Running the same shard again yields the same path. The name has the form "<12 hex
// digits>-1-of-4.txt".
std::filesystem::path shard_record_path(const std::filesystem::path& work,
                                        const std::vector<ShardJobRecord>& jobs,
                                        const campaign::ShardSpec& shard) {
  std::string set;
  for (const auto& j : jobs) set += j.job + " " + j.fingerprint + "\n";
  return work / "shards" /
         (sha256_hex(set).substr(0, 12) + "-" + std::to_string(shard.k) + "-of-" +
          std::to_string(shard.n) + ".txt");
}

// Works in three steps: compare the run-wide fields with the first record, group the records into
// phases by their job names, then check each phase for a complete split. The maps hold pointers
// into `records`, which must stay unchanged meanwhile.
void check_shard_records(const std::vector<ShardRecord>& records) {
  if (records.empty()) throw std::runtime_error("no shard records to merge");
  const ShardRecord& a = records.front();
  for (const ShardRecord& r : records) {
    auto differs = [&](const std::string& what, const std::string& mine,
                       const std::string& theirs) {
      refuse(r.file, "belongs to another run than " + a.file + " (its " + what + " is '" + mine +
                         "', there '" + theirs + "')");
    };
    if (r.generator != a.generator) differs("generator version", r.generator, a.generator);
    if (r.config != a.config) differs("configuration", r.config, a.config);
    if (r.out != a.out) differs("output folder", r.out.string(), a.out.string());
    if (r.work != a.work) differs("work folder", r.work.string(), a.work.string());
  }
  // Shards of one phase compute the same jobs; a job belongs to one phase.
  std::map<std::string, std::vector<const ShardRecord*>> phases;
  std::map<std::string, const ShardRecord*> phase_of_job;
  for (const ShardRecord& r : records) {
    const std::string names = job_names(r);
    phases[names].push_back(&r);
    for (const auto& j : r.jobs) {
      const auto [it, fresh] = phase_of_job.emplace(j.job, &r);
      // emplace keeps the first record seen for a job. If one file lists jobs a and b and another
      // lists only b, the lookup of b finds differing name lists and refuses the second file.
      if (!fresh && job_names(*it->second) != names) {
        refuse(r.file, "computes " + j.job + " with the jobs " + names + ", " + it->second->file +
                           " with the jobs " + job_names(*it->second) +
                           ": shards of two different runs");
      }
    }
  }
  for (const auto& [names, shards] : phases) {
    const ShardRecord& first = *shards.front();
    std::vector<const ShardRecord*> by_k(first.shard.n, nullptr);
    for (const ShardRecord* s : shards) {
      // Must precede the use of by_k below: only with an equal N does K < N mean that K lies
      // inside the vector.
      if (s->shard.n != first.shard.n) {
        refuse(s->file, "shard " + std::to_string(s->shard.k) + " of " +
                            std::to_string(s->shard.n) + " belongs to another split than " +
                            first.file + " (shard " + std::to_string(first.shard.k) + " of " +
                            std::to_string(first.shard.n) + ")");
      }
      for (std::size_t j = 0; j < s->jobs.size(); ++j) {
        const ShardJobRecord &mine = s->jobs[j], &theirs = first.jobs[j];
        // The blocks and their digests differ between shards by design, so only the fields that
        // all shards of a job share are compared.
        if (mine.fingerprint != theirs.fingerprint || mine.total != theirs.total ||
            mine.inputs != theirs.inputs) {
          refuse(s->file, mine.job +
                              " was computed for another configuration or other input "
                              "tables than in " +
                              first.file + " (fingerprint " + mine.fingerprint + ", there " +
                              theirs.fingerprint + ")");
        }
      }
      if (by_k[s->shard.k] != nullptr) {
        refuse(s->file, "shard " + std::to_string(s->shard.k) + " of " +
                            std::to_string(s->shard.n) + " is also in " + by_k[s->shard.k]->file);
      }
      by_k[s->shard.k] = s;
    }
    std::string missing;
    for (std::size_t k = 0; k < by_k.size(); ++k) {
      // Gathers all missing shards before throwing. With 1 and 3 absent the text is "1, 3", and
      // its comma selects the plural. Past this check by_k holds no null pointer, which the loops
      // below rely on.
      if (by_k[k] == nullptr) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
    }
    if (!missing.empty()) {
      throw std::runtime_error(
          "the shards of " + std::to_string(first.shard.n) + " of the jobs " + names +
          " miss shard" + (missing.find(',') == std::string::npos ? " " : "s ") + missing +
          " (given: " + std::to_string(shards.size()) + " files, the first " + first.file + ")");
    }
    // The blocks of each job, in shard order, tile its units.
    for (std::size_t j = 0; j < first.jobs.size(); ++j) {
      // `end` is the first unit not yet covered. For 25 units in blocks 0-5, 6-11, 12-17 and 18-24
      // it moves through 6, 12, 18 and 25.
      std::uint64_t end = 0;
      const ShardRecord* previous = nullptr;
      for (const ShardRecord* s : by_k) {
        const campaign::UnitRange& r = s->jobs[j].units;
        // Empty blocks are skipped wherever they claim to start, as a job with fewer units than
        // shards leaves some shards without work.
        if (r.count > 0 && r.first != end) {
          const std::string where =
              previous ? previous->file + ", which ends at unit " + std::to_string(end)
                       : std::string("the start of the job");
          refuse(s->file, first.jobs[j].job + ": its " + range_text(r) +
                              (r.first < end ? " overlap " : " leave a gap after ") + where);
        }
        if (r.count > 0) {
          end = r.end();
          previous = s;
        }
      }
      // Catches units missing at the tail, which the loop cannot see because no later block
      // follows them.
      if (end != first.jobs[j].total) {
        refuse(previous ? previous->file : first.file,
               first.jobs[j].job + ": the shards end at unit " + std::to_string(end) + " of " +
                   std::to_string(first.jobs[j].total));
      }
    }
  }
}

// Loads units in ascending order, the order the digest depends on, and holds a job's whole block
// in memory until it is hashed. An absent unit stops the check at once.
void check_shard_units(const ShardRecord& r) {
  for (const ShardJobRecord& j : r.jobs) {
    const WorkStore store(r.work, j.job, j.fingerprint);
    std::vector<std::string> payloads;
    for (std::uint64_t u = j.units.first; u < j.units.end(); ++u) {
      auto unit = store.load(u);
      if (!unit) {
        refuse(r.file, "unit " + std::to_string(u) + " of " + j.job + " is not in " +
                           store.folder().string() + " (compute this shard again)");
      }
      payloads.push_back(std::move(unit->payload));
    }
    if (units_digest(payloads) != j.units_sha256) {
      refuse(r.file, "the units of " + j.job + " in " + store.folder().string() +
                         " are not the ones this shard computed (compute it again)");
    }
  }
}

}  // namespace uplim::tablegen
