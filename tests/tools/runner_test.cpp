#include "runner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "level_files.hpp"
#include "shard_file.hpp"
#include "table_fixtures.hpp"
#include "uplim/faithful/stop.hpp"
#include "uplim/faithful/table_storage.hpp"
#include "uplim/faithful/tables.hpp"
#include "uplim/sha256.hpp"
#include "work_store.hpp"

namespace uplim::tablegen {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

std::string bytes(const fs::path& p) {
  return read_file(p);
}

// A small job whose unit results depend on the seed and, for the dependent
// variant, on a file of the job it depends on, read from the working
// directory the way the table routines read theirs.
class FakeJob final : public TableJob {
 public:
  FakeJob(std::string name, std::string file, std::vector<std::string> deps, std::string reads,
          std::uint64_t seed, int* computed)
      : name_(std::move(name)),
        file_(std::move(file)),
        deps_(std::move(deps)),
        reads_(std::move(reads)),
        seed_(seed),
        computed_(computed) {}
  std::string name() const override { return name_; }
  std::vector<std::string> outputs() const override { return {file_}; }
  std::vector<std::string> depends_on() const override { return deps_; }
  std::size_t unit_count() const override { return 7; }
  // The costs are deliberately uneven: 1, 2, 5, 10, 17, 26 and 37 for units 0 to 6.
  double unit_cost(std::size_t u) const override { return 1.0 + static_cast<double>(u * u); }
  std::string compute_unit(std::size_t u, const Parallel&) const override {
    // The method is const, so the count lives outside the job. It is a plain int, which gives the
    // right total as long as units are not computed concurrently.
    ++*computed_;
    std::string extra;
    if (!reads_.empty()) {
      std::ifstream in(reads_);  // relative: the output folder must be the working directory
      if (!in) throw std::runtime_error("cannot read " + reads_ + " from the working directory");
      std::getline(in, extra);
    }
    // The text names job, unit and seed, so a unit taken from the wrong place or run shows up in
    // the assembled file.
    return name_ + " unit " + std::to_string(u) + " seed " + std::to_string(seed_) + " " + extra +
           "\n";
  }
  void assemble(const std::vector<std::string>& units, const fs::path& outdir,
                JobReport& report) const override {
    std::ofstream out(outdir / file_);
    // The file follows the order of the units vector, so it can be the same whichever shard
    // computed a unit.
    for (const auto& u : units) out << u;
    report.experiments_per_point = 42;
    report.statistical_error = "none";
  }

 private:
  std::string name_, file_;
  std::vector<std::string> deps_;
  std::string reads_;
  std::uint64_t seed_;
  int* computed_;
};

// Two jobs of seven units each that share one counter; computing everything once brings it to 14.
// The jobs keep a pointer to the counter, so the set must outlive them.
struct FakeSet {
  int computed = 0;
  std::vector<std::unique_ptr<TableJob>> jobs(std::uint64_t seed) {
    std::vector<std::unique_ptr<TableJob>> v;
    // Listed before its dependency on purpose: the runner orders them.
    v.push_back(std::make_unique<FakeJob>("second", "B.txt", std::vector<std::string>{"first"},
                                          "A.txt", seed, &computed));
    v.push_back(std::make_unique<FakeJob>("first", "A.txt", std::vector<std::string>{}, "", seed,
                                          &computed));
    return v;
  }
};

// Calls with the same root share the output and work folders, which is how tests build on an
// earlier run. The seed here goes into the configuration alone; the jobs get theirs separately,
// and the tests pass the same value to both.
RunOptions options_for(const fs::path& root, std::uint64_t seed = 5) {
  RunOptions o;
  o.out = root / "out";
  o.work = root / "work";
  o.config.seed = seed;
  o.config.threads = 2;
  o.progress = false;
  o.messages = false;
  return o;
}

// The reference points into the summary, which must stay alive while it is used. A job without an
// outcome throws, so a misspelt name cannot pass unnoticed.
const JobOutcome& outcome(const RunSummary& s, const std::string& job) {
  for (const auto& j : s.jobs) {
    if (j.job == job) return j;
  }
  throw std::logic_error("no outcome for " + job);
}

TEST(Runner, ShardsPartitionTheUnitsDeterministically) {
  int computed = 0;
  FakeJob job("j", "J.txt", {}, "", 1, &computed);
  // Nine shards for seven units leave at least two shards empty, which must still add up to a full
  // partition.
  for (std::size_t n : {1u, 2u, 3u, 7u, 9u}) {
    std::vector<int> seen(job.unit_count(), 0);
    for (std::size_t k = 0; k < n; ++k) {
      const auto units = shard_units(job, {k, n});
      // Shards may run as separate processes that agree on nothing but {k, n}, so the same
      // selection must give the same units each time.
      EXPECT_EQ(units, shard_units(job, {k, n}));
      for (std::size_t u : units) ++seen[u];
    }
    for (int s : seen) EXPECT_EQ(s, 1) << n << " shards";
  }
  // Shard numbers count from 0, so with three shards the last one is 2 and 3 is out of range.
  EXPECT_THROW(shard_units(job, {3, 3}), std::invalid_argument);
}

TEST(Runner, DependentJobRunsAfterItsDependencyWithTheOutputFolderAsWorkingDirectory) {
  ScratchFolder scratch("runner-deps");
  FakeSet fakes;
  const auto jobs = fakes.jobs(5);
  const auto summary = run_generator(options_for(scratch.path()), jobs);
  EXPECT_EQ(summary.exit_status, 0);
  EXPECT_EQ(outcome(summary, "first").state, JobOutcome::State::assembled);
  EXPECT_EQ(outcome(summary, "second").state, JobOutcome::State::assembled);
  // Seven units for each of the two jobs.
  EXPECT_EQ(fakes.computed, 14);
  // B.txt saw the first line of A.txt.
  EXPECT_NE(bytes(scratch.path() / "out" / "B.txt").find("first unit 0 seed 5"), std::string::npos);

  // A second run finds everything up to date and computes nothing.
  const auto again = run_generator(options_for(scratch.path()), jobs);
  EXPECT_EQ(outcome(again, "second").state, JobOutcome::State::up_to_date);
  // Still 14: the counter belongs to the same jobs, so any recomputed unit would have raised it.
  EXPECT_EQ(fakes.computed, 14);
}

TEST(Runner, AdoptTakesUnchangedJobsAndOnlyNamesTheJobsToCompute) {
  ScratchFolder scratch("runner-adopt");
  FakeSet fakes;
  const auto jobs = fakes.jobs(5);
  auto source = options_for(scratch.path() / "source");
  ASSERT_EQ(run_generator(source, jobs).exit_status, 0);
  ASSERT_EQ(fakes.computed, 14);
  const fs::path from = scratch.path() / "source" / "out";

  // Everything unchanged: both jobs are taken, byte for byte, none computed.
  auto all = options_for(scratch.path() / "all");
  all.adopt = from;
  ASSERT_EQ(run_generator(all, jobs).exit_status, 0);
  EXPECT_EQ(fakes.computed, 14);
  for (const char* f : {"A.txt", "B.txt"}) {
    EXPECT_EQ(bytes(scratch.path() / "all" / "out" / f), bytes(from / f)) << f;
  }

  // --only second: its dependency is adopted and it is computed again, to
  // the same bytes.
  auto one = options_for(scratch.path() / "one");
  one.adopt = from;
  one.only = {"second"};
  const auto summary = run_generator(one, jobs);
  ASSERT_EQ(summary.exit_status, 0);
  EXPECT_EQ(outcome(summary, "second").state, JobOutcome::State::assembled);
  EXPECT_EQ(fakes.computed, 21);
  EXPECT_EQ(bytes(scratch.path() / "one" / "out" / "B.txt"), bytes(from / "B.txt"));

  // Another seed changes the fingerprints: nothing is adopted.
  auto other = options_for(scratch.path() / "other", 6);
  other.adopt = from;
  ASSERT_EQ(run_generator(other, jobs).exit_status, 0);
  EXPECT_EQ(fakes.computed, 35);
}

// A job that writes a valid CLtable.txt whose first header line holds the
// seed, and one that loads it through ConfLev, as the threshold jobs load the
// level tables.
class LevelFileJob final : public TableJob {
 public:
  explicit LevelFileJob(std::uint64_t seed) : seed_(seed) {}
  std::string name() const override { return "levels"; }
  std::vector<std::string> outputs() const override { return {"CLtable.txt"}; }
  std::vector<std::string> depends_on() const override { return {}; }
  std::size_t unit_count() const override { return 1; }
  double unit_cost(std::size_t) const override { return 1; }
  std::string compute_unit(std::size_t, const Parallel&) const override {
    return std::to_string(seed_);
  }
  void assemble(const std::vector<std::string>&, const fs::path& outdir,
                JobReport& report) const override {
    uplim::testing::CLtableFile table;
    table.edit = [this](uplim::testing::Lines& l) {
      // Only the start of the first header line depends on the seed. That is enough to give the
      // tables of seeds 5 and 6 different checksums.
      l[0].replace(0, 8, uplim::testing::fixed_field(double(seed_), 8, 4));
    };
    table.write(outdir.string());
    report.statistical_error = "none";
  }

 private:
  std::uint64_t seed_;
};

// Depending on "levels" puts CLtable.txt in place before this job computes. The loaded table lives
// in process-wide state, so without the reset of first the run with seed 6 could answer from the
// table of seed 5.
class LevelReaderJob final : public TableJob {
 public:
  std::string name() const override { return "reader"; }
  std::vector<std::string> outputs() const override { return {"R.txt"}; }
  std::vector<std::string> depends_on() const override { return {"levels"}; }
  std::size_t unit_count() const override { return 1; }
  double unit_cost(std::size_t) const override { return 1; }
  std::string compute_unit(std::size_t, const Parallel&) const override {
    uplim::conflev_state.first = true;  // load the file of this run
    std::int64_t status = 0;
    return std::to_string(uplim::ConfLev(0, 1.0, 2.0, status));
  }
  void assemble(const std::vector<std::string>& units, const fs::path& outdir,
                JobReport& report) const override {
    std::ofstream(outdir / "R.txt") << units.at(0);
    report.statistical_error = "none";
  }
};

// A new seed assembles level tables that an older MANIFEST.txt of the output
// folder does not list as they are; the job that reads them in the same run,
// with the manifest check on, must not be refused for that (the manifest is
// rewritten as soon as they are assembled).
TEST(Runner, TablesNewerThanTheFoldersManifestAreRead) {
  // As uplim-tablegen sets it for its jobs.
  uplim::UseManifestDigest(uplim::sha256_hex);
  ScratchFolder scratch("runner-manifest");
  for (std::uint64_t seed : {5u, 6u}) {
    std::vector<std::unique_ptr<TableJob>> jobs;
    jobs.push_back(std::make_unique<LevelFileJob>(seed));
    jobs.push_back(std::make_unique<LevelReaderJob>());
    RunOptions o = options_for(scratch.path(), seed);
    o.work = scratch.path() / ("work-" + std::to_string(seed));
    const auto summary = run_generator(o, jobs);
    EXPECT_EQ(summary.exit_status, 0) << seed;
    EXPECT_EQ(outcome(summary, "reader").state, JobOutcome::State::assembled) << seed;
  }
  EXPECT_NE(bytes(scratch.path() / "out" / "MANIFEST.txt").find("SHA256 (CLtable.txt)"),
            std::string::npos);

  // Reading them did not switch the check off for the rest of the process:
  // the table changed after the run is refused, naming the file.
  const fs::path table = scratch.path() / "out" / "CLtable.txt";
  std::string text = bytes(table);
  const auto digit = text.find_first_of("123456789", text.find('\n'));
  ASSERT_NE(digit, std::string::npos);
  text[digit] = text[digit] == '9' ? '8' : static_cast<char>(text[digit] + 1);
  std::ofstream(table, std::ios::binary | std::ios::trunc) << text;
  const StopHandler previous = set_stop_handler(
      [](int, std::string_view why) { throw std::runtime_error(std::string(why)); });
  std::string refusal;
  fs::current_path(scratch.path() / "out");  // where ConfLev reads CLtable.txt
  try {
    uplim::conflev_state.first = true;
    std::int64_t status = 0;
    uplim::ConfLev(0, 1.0, 2.0, status);
  } catch (const std::runtime_error& e) {
    refusal = e.what();
  }
  set_stop_handler(previous);
  EXPECT_NE(refusal.find("CLtable.txt: the file does not match MANIFEST.txt"), std::string::npos)
      << refusal;
}

TEST(Runner, ShardPhasesThenMergeGiveTheSameFilesAsOneRun) {
  ScratchFolder one("runner-one"), split("runner-split");
  FakeSet a, b;
  run_generator(options_for(one.path()), a.jobs(5));

  const auto jobs = b.jobs(5);
  auto shard = [&](std::size_t k) {
    RunOptions o = options_for(split.path());
    // The three shards differ in k alone and share one work folder, where the merge later finds
    // their units.
    o.shard = ShardSelection{k, 3};
    return run_generator(o, jobs);
  };
  RunOptions merge = options_for(split.path());
  merge.mode = RunOptions::Mode::merge;
  // Phase 1: the shards compute the first job; the second waits.
  for (std::size_t k = 0; k < 3; ++k) {
    const auto s = shard(k);
    EXPECT_EQ(s.exit_status, 0);
    EXPECT_EQ(outcome(s, "second").state, JobOutcome::State::waiting_for_dependencies);
  }
  EXPECT_FALSE(fs::exists(split.path() / "out" / "A.txt"));
  // Succeeds although no unit of the second job exists yet: that job needs A.txt, which this very
  // call assembles.
  EXPECT_EQ(run_generator(merge, jobs).exit_status, 0);
  EXPECT_TRUE(fs::exists(split.path() / "out" / "A.txt"));
  // Phase 2: the shards compute the second job, merge assembles it.
  for (std::size_t k = 0; k < 3; ++k) shard(k);
  const auto last = run_generator(merge, jobs);
  EXPECT_EQ(last.exit_status, 0);
  EXPECT_EQ(outcome(last, "second").state, JobOutcome::State::assembled);
  // Seven units in each phase: no shard repeats another's work, and neither merge computes
  // anything.
  EXPECT_EQ(b.computed, 14);
  for (const char* f : {"A.txt", "B.txt"}) {
    EXPECT_EQ(bytes(one.path() / "out" / f), bytes(split.path() / "out" / f)) << f;
  }
}

// The message of check_shard_records (or "" when it accepts the set).
std::string refusal_of(const std::vector<ShardRecord>& records) {
  try {
    check_shard_records(records);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

ShardRecord record_of(const fs::path& path) {
  return parse_shard_record(path.string(), read_file(path));
}

// Every shard records what it computed; the records of a run are checked as
// a whole (a shard missing, doubled, of another split or run, or blocks that
// do not tile a job) and against the units in the work folder.
TEST(ShardRecords, NameTheFilesOfAnIncompleteOrMixedSet) {
  ScratchFolder scratch("shard-records");
  FakeSet fakes;
  const auto jobs = fakes.jobs(5);
  auto shard = [&](std::size_t k, std::size_t n, std::uint64_t seed = 5) {
    RunOptions o = options_for(scratch.path(), seed);
    o.shard = ShardSelection{k, n};
    return run_generator(o, jobs).shard_record;
  };
  std::vector<ShardRecord> phase1;
  for (std::size_t k = 0; k < 3; ++k) phase1.push_back(record_of(shard(k, 3)));
  ASSERT_EQ(phase1[1].jobs.size(), 1u);  // "second" waits for "first"
  EXPECT_EQ(phase1[1].jobs[0].job, "first");
  // Unit costs 1 + u^2: 1, 2, 5, 10, 17, 26, 37 (98 in all). The cuts
  // nearest to 98/3 and 2*98/3 are after 1+2+5+10+17 = 35 and after 61.
  EXPECT_EQ(phase1[0].jobs[0].units, (campaign::UnitRange{0, 5}));
  EXPECT_EQ(phase1[1].jobs[0].units, (campaign::UnitRange{5, 1}));
  EXPECT_EQ(phase1[2].jobs[0].units, (campaign::UnitRange{6, 1}));
  EXPECT_EQ(refusal_of(phase1), "");
  for (const auto& r : phase1) EXPECT_NO_THROW(check_shard_units(r));
  // The record reads back as it was written.
  EXPECT_EQ(shard_record_text(phase1[2]), read_file(phase1[2].file));

  const ShardRecord& r0 = phase1[0];
  const ShardRecord& r1 = phase1[1];
  const ShardRecord& r2 = phase1[2];
  ShardRecord other_seed = record_of(shard(0, 3, 6));
  ShardRecord other_split = record_of(shard(0, 2));
  ShardRecord shifted = r2;  // a block moved by one unit
  shifted.file = "shifted.txt";
  shifted.jobs[0].units.first -= 1;
  shifted.jobs[0].units.count += 1;
  struct Case {
    std::vector<ShardRecord> records;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {{r0, r2}, {"miss shard 1", r0.file}},
      {{r0, r1, r1, r2}, {r1.file, "shard 1 of 3 is also in"}},
      {{r0, r1, other_seed, r2}, {other_seed.file, "another run than " + r0.file, "seed 6"}},
      {{r0, r1, r2, other_split}, {other_split.file, "another split than"}},
      {{r0, r1, shifted}, {"shifted.txt", "overlap " + r1.file}},
  };
  for (const Case& c : cases) {
    const std::string message = refusal_of(c.records);
    ASSERT_FALSE(message.empty()) << c.words[0];
    for (const auto& w : c.words) EXPECT_NE(message.find(w), std::string::npos) << message;
  }

  // Phase 2 records its own set, beside the first; both together are one run.
  std::vector<ShardRecord> both = phase1;
  RunOptions merge = options_for(scratch.path());
  merge.mode = RunOptions::Mode::merge;
  ASSERT_EQ(run_generator(merge, jobs).exit_status, 0);
  for (std::size_t k = 0; k < 3; ++k) both.push_back(record_of(shard(k, 3)));
  EXPECT_EQ(both[3].jobs.at(0).job, "second");
  EXPECT_EQ(both[3].jobs.at(0).inputs.size(), 1u);  // A.txt and its checksum
  EXPECT_NE(both[3].file, both[0].file);
  EXPECT_EQ(refusal_of(both), "");

  // A unit replaced or removed in the work folder is found.
  const ShardJobRecord& j = r2.jobs[0];
  ASSERT_GT(j.units.count, 0u);
  const WorkStore store(r2.work, j.job, j.fingerprint);
  store.store(j.units.first, UnitRecord{"another payload\n", 1.0, 1});
  EXPECT_THROW(
      {
        try {
          check_shard_units(r2);
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find("not the ones this shard computed"),
                    std::string::npos)
              << e.what();
          throw;
        }
      },
      std::runtime_error);
  fs::remove(store.unit_path(j.units.first));
  EXPECT_THROW(check_shard_units(r2), std::runtime_error);
}

TEST(ShardRecords, AFileThatIsNoRecordIsRefusedWithItsLine) {
  const std::string good =
      "uplim tables shard 1\ngenerator 1.0\nconfig seed 5 profile quick scale 1\nout /o\n"
      "work /w\nshard 0 of 2\njob first fingerprint 0123456789abcdef units 0 3 of 7 sha256 " +
      std::string(64, 'a') + "\nend\n";
  EXPECT_NO_THROW(parse_shard_record("good.txt", good));
  struct Case {
    std::string from, to, words;
  };
  const Case cases[] = {
      {"uplim tables shard 1", "uplim tables shard 2", "not a shard record"},
      {"shard 0 of 2", "shard 2 of 2", "line 6: expected 'shard K of N'"},
      {"units 0 3 of 7", "units 5 3 of 7", "line 7: expected a block of units"},
      {"profile quick", "profile fast", "line 3"},
      {"\nend\n", "\n", "cut short"},
      {"\nend\n", "\nend\nmore\n", "nothing after 'end'"},
      {"fingerprint 0123456789abcdef", "fingerprint 01234", "line 7"},
  };
  for (const Case& c : cases) {
    std::string text = good;
    text.replace(text.find(c.from), c.from.size(), c.to);
    try {
      parse_shard_record("bad.txt", text);
      ADD_FAILURE() << "accepted: " << c.to;
    } catch (const std::runtime_error& e) {
      const std::string m = e.what();
      EXPECT_EQ(m.rfind("bad.txt: ", 0), 0u) << m;
      EXPECT_NE(m.find(c.words), std::string::npos) << m;
    }
  }
}

TEST(Runner, MergeWithAMissingShardReportsIncomplete) {
  ScratchFolder scratch("runner-missing");
  FakeSet fakes;
  const auto jobs = fakes.jobs(5);
  RunOptions o = options_for(scratch.path());
  // Shard 1 of 2 is never run, so its units are absent when the merge looks for them.
  o.shard = ShardSelection{0, 2};
  run_generator(o, jobs);
  RunOptions merge = options_for(scratch.path());
  merge.mode = RunOptions::Mode::merge;
  const auto s = run_generator(merge, jobs);
  EXPECT_EQ(s.exit_status, 3);
  EXPECT_EQ(outcome(s, "first").state, JobOutcome::State::units_missing);
  EXPECT_GT(outcome(s, "first").missing, 0u);
  // An incomplete job must leave no partial file that could be mistaken for a finished one.
  EXPECT_FALSE(fs::exists(scratch.path() / "out" / "A.txt"));
}

TEST(Runner, ResumeReusesGoodUnitsAndRecomputesDamagedOnes) {
  ScratchFolder scratch("runner-resume");
  FakeSet fakes;
  const auto jobs = fakes.jobs(5);
  RunOptions o = options_for(scratch.path());
  o.only = {"first"};
  // Running one shard of two leaves some of the seven units finished and the others open, so the
  // later full run has both to reuse and to compute.
  o.shard = ShardSelection{0, 2};
  run_generator(o, jobs);
  const int after_shard = fakes.computed;
  ASSERT_GT(after_shard, 0);
  // Damage one finished unit: its checksum no longer matches.
  fs::path damaged;
  // Keeps the last unit file the iteration meets; which one it is does not matter, because the
  // checks below depend on the number of units alone.
  for (const auto& e : fs::recursive_directory_iterator(scratch.path() / "work")) {
    if (e.path().filename().string().rfind("unit-", 0) == 0) damaged = e.path();
  }
  ASSERT_FALSE(damaged.empty());
  {
    std::ofstream f(damaged, std::ios::app);
    f << "tampered\n";
  }
  o.shard.reset();
  const auto s = run_generator(o, jobs);
  EXPECT_EQ(s.exit_status, 0);
  // The damaged unit counts as not done. Had the shard finished 4 units, 3 would be reused and 7 -
  // 3 = 4 computed.
  EXPECT_EQ(outcome(s, "first").reused, static_cast<std::size_t>(after_shard - 1));
  EXPECT_EQ(outcome(s, "first").computed, 7u - (after_shard - 1));
  EXPECT_EQ(outcome(s, "second").state, JobOutcome::State::not_selected);
}

TEST(Runner, AnotherSeedNeverPicksUpUnitsOfThisOne) {
  ScratchFolder scratch("runner-seed");
  FakeSet fakes;
  run_generator(options_for(scratch.path(), 5), fakes.jobs(5));
  const std::string seed5 = bytes(scratch.path() / "out" / "A.txt");
  FakeSet other;
  // Same output and work folders as the first run, but another seed in both configuration and
  // jobs. The separate FakeSet starts its count at 0, so 14 below means that every unit was
  // computed anew.
  const auto s = run_generator(options_for(scratch.path(), 6), other.jobs(6));
  EXPECT_EQ(outcome(s, "first").reused, 0u);
  EXPECT_EQ(other.computed, 14);
  const std::string seed6 = bytes(scratch.path() / "out" / "A.txt");
  EXPECT_NE(seed6.find("seed 6"), std::string::npos);
  // A leftover unit would have brought its own "seed 5" line into the file.
  EXPECT_EQ(seed6.find("seed 5"), std::string::npos);
  EXPECT_NE(seed5, seed6);
}

TEST(Runner, TablesOfAnotherProfileAreReplacedOnlyWithForce) {
  ScratchFolder scratch("runner-profile");
  FakeSet production;
  RunOptions o = options_for(scratch.path());
  ASSERT_EQ(run_generator(o, production.jobs(5)).exit_status, 0);
  const fs::path out = scratch.path() / "out";
  const std::string tables = bytes(out / "A.txt");
  // A quick run, and a scaled one, into the production folder change nothing.
  for (const auto& [profile, scale] :
       {std::pair{Profile::quick, 1.0}, {Profile::production, 0.5}}) {
    // (Each run rewrites the manifest's wall time.)
    const std::string manifest = bytes(out / "MANIFEST.txt");
    FakeSet other;
    RunOptions quick = options_for(scratch.path());
    quick.config.profile = profile;
    quick.config.scale = scale;
    try {
      run_generator(quick, other.jobs(5));
      ADD_FAILURE() << "replaced the production tables";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("holds tables of another run (its MANIFEST.txt says "
                                           "'profile: production, scale 1'"),
                std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("--force"), std::string::npos);
    }
    EXPECT_EQ(other.computed, 0);
    EXPECT_EQ(bytes(out / "A.txt"), tables);
    EXPECT_EQ(bytes(out / "MANIFEST.txt"), manifest);
    // Told to, it replaces them.
    quick.force = true;
    EXPECT_EQ(run_generator(quick, other.jobs(5)).exit_status, 0);
    EXPECT_NE(bytes(out / "MANIFEST.txt")
                  .find(profile == Profile::quick ? "profile: quick" : "scale 0.5"),
              std::string::npos);
    o.force = true;
    ASSERT_EQ(run_generator(o, production.jobs(5)).exit_status, 0);
  }
  // Table files that no manifest describes are refused too; this run's own
  // files (assembled before a kill, with no manifest yet) are not.
  fs::remove(out / "MANIFEST.txt");
  o.force = false;
  EXPECT_EQ(run_generator(o, production.jobs(5)).exit_status, 0);
  fs::remove(out / "MANIFEST.txt");
  std::ofstream(out / "B.txt") << "someone's table\n";
  EXPECT_THROW(run_generator(o, production.jobs(5)), std::runtime_error);
  EXPECT_EQ(bytes(out / "B.txt"), "someone's table\n");
}

TEST(Runner, AssemblyFoldersOfKilledRunsAreRemoved) {
  ScratchFolder scratch("runner-staging");
  const fs::path out = scratch.path() / "out";
  fs::create_directories(out / ".assemble-first-999999999");  // no such process
  std::ofstream(out / ".assemble-first-999999999" / "A.txt") << "half\n";
  // A folder of a process that still runs (this one's parent) is left alone.
  const std::string live = ".assemble-first-" + std::to_string(::getppid());
  fs::create_directories(out / live);
  FakeSet fakes;
  ASSERT_EQ(run_generator(options_for(scratch.path()), fakes.jobs(5)).exit_status, 0);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"A.txt", "B.txt", "MANIFEST.txt", live}));
}

TEST(Runner, UnknownJobAndCyclesAreRefused) {
  ScratchFolder scratch("runner-bad");
  FakeSet fakes;
  RunOptions o = options_for(scratch.path());
  o.only = {"nonesuch"};
  EXPECT_THROW(run_generator(o, fakes.jobs(5)), std::invalid_argument);
  int computed = 0;
  std::vector<std::unique_ptr<TableJob>> cycle;
  // Each job waits for the other, so no order exists. The ordering function is called directly,
  // and no unit has to run.
  cycle.push_back(
      std::make_unique<FakeJob>("a", "a.txt", std::vector<std::string>{"b"}, "", 1, &computed));
  cycle.push_back(
      std::make_unique<FakeJob>("b", "b.txt", std::vector<std::string>{"a"}, "", 1, &computed));
  EXPECT_THROW(dependency_order(cycle), std::invalid_argument);
}

// The level tables of a quick run are byte-identical for 1 and 4 threads and
// for 3 shards merged, and the manifest's checksums match the files.
TEST(Runner, LevelTablesAreByteIdenticalForThreadsAndShards) {
  ScratchFolder scratch("runner-identity");
  const fs::path root = scratch.path();
  // The two configurations differ in the thread count alone, so any difference between the files
  // would come from the scheduling.
  const GenConfig one = testing::quick_config(0.5, 1), four = testing::quick_config(0.5, 4);
  ASSERT_EQ(testing::run_level_jobs(root / "t1", root / "w1", one).exit_status, 0);
  ASSERT_EQ(testing::run_level_jobs(root / "t4", root / "w4", four).exit_status, 0);

  const auto jobs = testing::level_jobs(four);
  // The shards use four threads each, which tests sharding and threading together against the
  // single-threaded reference.
  for (std::size_t k = 0; k < 3; ++k) {
    RunOptions o;
    o.out = root / "s3";
    o.work = root / "ws";
    o.config = four;
    o.shard = ShardSelection{k, 3};
    o.progress = o.messages = false;
    ASSERT_EQ(run_generator(o, jobs).exit_status, 0);
  }
  RunOptions merge;
  merge.mode = RunOptions::Mode::merge;
  merge.out = root / "s3";
  merge.work = root / "ws";
  merge.config = four;
  merge.progress = merge.messages = false;
  ASSERT_EQ(run_generator(merge, jobs).exit_status, 0);

  for (const char* f : {"CLtable.txt", "CLtableNew.txt"}) {
    const std::string reference = bytes(root / "t1" / f);
    // Two empty or truncated files would also compare equal; the size check rules that out.
    EXPECT_GT(reference.size(), 10000u);
    EXPECT_EQ(reference, bytes(root / "t4" / f)) << f;
    EXPECT_EQ(reference, bytes(root / "s3" / f)) << f;
  }

  const std::string manifest = bytes(root / "s3" / kManifestName);
  const auto sums = testing::manifest_checksums(manifest);
  for (const auto& [file, sha] : sums) {
    // A SHA-256 digest has 256 bits, which makes 64 hexadecimal digits.
    EXPECT_EQ(sha.size(), 64u);
    EXPECT_EQ(sha, sha256_file(root / "s3" / file)) << file;
  }
  // The loop above passes on an empty list, so the count has to show that both tables are listed.
  EXPECT_EQ(sums.size(), 2u);
  // quick_config sets no seed, so this is the default of GenConfig.
  EXPECT_NE(manifest.find("seed: 20261221"), std::string::npos);
  EXPECT_NE(manifest.find("experiments per grid point: 10000"), std::string::npos);
}

}  // namespace
}  // namespace uplim::tablegen

namespace uplim::tablegen {
namespace {

// A unit file moved into the folder of another configuration (same file
// name, other fingerprint in its head line) is not taken for that one's.
TEST(WorkStore, UnitOfAnotherConfigurationIsNotAccepted) {
  ScratchFolder scratch("store-foreign");
  // Same folder and job name; the third argument alone keeps the two stores apart.
  const WorkStore mine(scratch.path(), "job", "aaaa"), other(scratch.path(), "job", "bbbb");
  mine.prepare("mine\n");
  other.prepare("other\n");
  other.store(3, UnitRecord{"payload of the other configuration\n", 1.0, 2});
  // Loading the unit from its own place first shows that the record is good, so the refusals below
  // can only come from where the copies lie.
  ASSERT_TRUE(other.load(3).has_value());
  EXPECT_EQ(other.load(3)->payload, "payload of the other configuration\n");
  EXPECT_EQ(other.load(3)->threads, 2u);
  fs::copy_file(other.unit_path(3), mine.unit_path(3));
  EXPECT_FALSE(mine.load(3).has_value());
  // Nor is a unit stored under another number.
  fs::copy_file(other.unit_path(3), other.unit_path(4));
  // The copy has the right configuration but holds unit 3 under the name of unit 4. Accepting it
  // would put one unit's result in another's place.
  EXPECT_FALSE(other.load(4).has_value());
}

}  // namespace
}  // namespace uplim::tablegen
