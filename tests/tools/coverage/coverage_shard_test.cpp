// Shard files of a coverage study: written by shard K of N, merged into the
// table and CSV of the whole run, and refused when they do not form one study.
#include "coverage_shard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "coverage/options.hpp"
#include "coverage_report.hpp"
#include "coverage_tasks.hpp"

namespace {

using namespace uplim::coverage;
namespace fs = std::filesystem;

// A rejected option leaves here as std::invalid_argument, which ShardOptionsAreChecked relies on.
CoverageOptions options_of(std::vector<const char*> args) {
  args.insert(args.begin(), "uplim-coverage");
  return parse_options(static_cast<int>(args.size()), args.data());
}

// A task result as run_coverage_task writes it, with made-up tallies (no more
// than the 100 experiments of the smallest task of these tests): per
// (CL, If) covered, searches failed, and the sum of limits in hexadecimal.
std::string result_line(std::size_t task, std::size_t combos) {
  std::string line;
  char buffer[64];
  for (std::size_t c = 0; c < combos; ++c) {
    // Task 1, combination 0 gives covered 51, failed 0 and the sum 334.33... Each task and
    // combination gets its own counts, so a result put in the wrong place changes the merged rows.
    // 1000 / 3 has no finite decimal form; %a carries the double over without rounding.
    std::snprintf(buffer, sizeof buffer, "%zu %zu %a ", 50 + task + c, c, 1000.0 / 3 + task);
    line += buffer;
  }
  return line;
}

class CoverageShards : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests that run at the same time do not share a
    // folder.
    dir_ = fs::temp_directory_path() /
           ("uplim-coverage-shards-" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was stopped before TearDown may have left files here; they must not mix with the
    // new ones.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // its path is returned. Binary mode keeps the bytes as given on every platform.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // The files of shards 0..n-1 of `o`'s study, on tables `tables`.
  std::vector<std::string> shard_files(const CoverageOptions& o, std::size_t n,
                                       const std::string& prefix = "s",
                                       const std::string& tables = "CLtable.txt=ab") {
    const auto tasks = plan_coverage(o);
    std::vector<std::string> files;
    for (std::size_t k = 0; k < n; ++k) {
      // The pair is the first task and the number of tasks. Five tasks in three shards give (0,
      // 1), (1, 2) and (3, 2).
      const auto [first, count] = shard_tasks(tasks.size(), k, n);
      std::vector<std::string> results;
      for (std::size_t t = first; t < first + count; ++t) {
        // t is the task's number in the whole study, not in the shard, so a task has the same
        // result however the study is split.
        results.push_back(result_line(t, o.cls.size() * o.ifs.size()));
      }
      // The name holds prefix, shard and split, for example s1-3.txt. Sets with the same prefix
      // and split would overwrite each other, so a test that needs several gives each its own
      // prefix.
      files.push_back(write(prefix + std::to_string(k) + "-" + std::to_string(n) + ".txt",
                            shard_text(o, tables, k, n, first, tasks.size(), results)));
    }
    return files;
  }

  fs::path dir_;
};

TEST_F(CoverageShards, SplitCoversEveryTaskOnceInOrder) {
  for (std::size_t total : {1, 7, 10, 1000}) {
    // The list includes more shards than tasks: with 1 task and 16 shards, 15 shards are empty and
    // must still line up with their neighbours.
    for (std::size_t n : {1, 3, 7, 16}) {
      std::size_t next = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const auto [first, count] = shard_tasks(total, k, n);
        // Each shard must start where the one before it ended; with the check of next after the
        // loop this rules out gaps and overlaps.
        EXPECT_EQ(first, next) << total << " " << k << "/" << n;
        next = first + count;
      }
      EXPECT_EQ(next, total);
    }
  }
}

TEST_F(CoverageShards, MergedShardsGiveTheWholeRunsTableAndCsv) {
  const CoverageOptions o = options_of(
      {"--mu", "3,0.1", "--experiments", "700", "--cl", "0.9,0.95", "--if", "1,7", "--seed", "9"});
  // 700 experiments make four tasks per mean (200 + 200 + 200 + 100), eight for the two means.
  // Each result has 2 levels x 2 selectors = 4 combinations.
  const auto tasks = plan_coverage(o);
  std::vector<std::string> all;
  for (std::size_t t = 0; t < tasks.size(); ++t) all.push_back(result_line(t, 4));
  // The expected rows are merged in memory from the same results, without any shard file.
  const auto rows = merge_coverage(o, tasks, all);

  // One shard for everything, an uneven split of 8 tasks over 3 shards, and one task per shard.
  for (std::size_t n : {std::size_t{1}, std::size_t{3}, tasks.size()}) {
    std::vector<std::string> files = shard_files(o, n);
    std::reverse(files.begin(), files.end());  // any order of the files
    const MergedCoverage merged = merge_shard_files(files);
    EXPECT_EQ(merged.table, coverage_table(o, rows)) << n << " shards";
    EXPECT_EQ(merged.csv, coverage_csv(o, rows)) << n << " shards";
  }
}

TEST_F(CoverageShards, StudyLineReadsBackAsTheSameOptions) {
  // 0.1, 0.3 and 0.995 have no exact binary form. The doubles are compared with EXPECT_EQ below,
  // so the study line must print enough digits to give each one back exactly.
  const CoverageOptions o = options_of({"--mu", "0.1,2.5e3", "--experiments", "20", "--cl",
                                        "0.9,0.995", "--if", "2", "--kind", "unknown", "--mub",
                                        "0.3", "--large-from", "12.5", "--experiments-large", "4"});
  const std::string args = study_arguments(o);
  std::vector<std::string> words{"uplim-coverage"};
  // Splits at single spaces. After the last word b is args.size(), so a becomes one more than that
  // and the loop ends.
  for (std::size_t a = 0, b; a < args.size(); a = b + 1) {
    b = args.find(' ', a);
    if (b == std::string::npos) b = args.size();
    words.push_back(args.substr(a, b - a));
  }
  std::vector<const char*> argv;
  // argv points into the strings of words, so words must be complete before this loop; adding to
  // it later could move them.
  for (const auto& w : words) argv.push_back(w.c_str());
  const CoverageOptions back = parse_options(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(back.means, o.means);
  EXPECT_EQ(back.cls, o.cls);
  EXPECT_EQ(back.ifs, o.ifs);
  EXPECT_EQ(back.mub, o.mub);
  EXPECT_EQ(back.large_from, o.large_from);
  EXPECT_EQ(back.experiments_large, o.experiments_large);
  EXPECT_EQ(back.kind, o.kind);
  // Writing the options read back must give the same text, since shards of one study are told by
  // it.
  EXPECT_EQ(study_arguments(back), args);
}

TEST_F(CoverageShards, RefusesWhatIsNotOneWholeStudy) {
  const CoverageOptions o = options_of({"--mu", "3", "--experiments", "1000"});  // 5 tasks
  const CoverageOptions other = options_of({"--mu", "3", "--experiments", "1000", "--seed", "2"});
  // Four sets, each apart from the first in one respect: the split, the seed or the tables. The
  // cases below swap a single file between them.
  const auto three = shard_files(o, 3);
  const auto two = shard_files(o, 2);
  const auto other_study = shard_files(other, 3, "study");
  const auto other_tables = shard_files(o, 3, "tables", "CLtable.txt=cd");
  std::string text;
  {
    std::ifstream in(three[1]);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Four bytes less damage only the end of the file; its head still names a valid shard.
  const std::string cut = write("cut.txt", text.substr(0, text.size() - 4));
  const std::string other_range = write("range.txt", [&] {
    std::string t = text;
    // The head now claims one task from task 2 on, while shard 1 of 3 holds two from task 1 on.
    // Both texts have 14 characters, so nothing else moves.
    t.replace(t.find("tasks 1 2 of 5"), 14, "tasks 2 1 of 5");
    return t;
  }());
  const std::string band = write("band.json", "{\"format\": \"uplim expected limits 1\"}\n");
  // Shard 1 (tasks 1 and 2 of 200 experiments each) with the result of task
  // 1 on line 6 edited.
  const std::size_t line6 = [&] {
    std::size_t at = 0;
    for (int l = 1; l < 6; ++l) at = text.find('\n', at) + 1;
    return at;
  }();
  const std::string result6 = text.substr(line6, text.find('\n', line6) - line6);
  auto edited = [&](const std::string& name, const std::string& result) {
    std::string t = text;
    t.replace(line6, result6.size(), result);
    return write(name, t);
  };
  // The search starts one character before the end, so that a space after the sum, as result_line
  // writes it, is not taken for the one in front of it.
  const std::string sum = result6.substr(result6.rfind(' ', result6.size() - 2) + 1);
  // One more than the 200 experiments of the task. The other edits keep a possible count such as
  // 151, so that each file has a single error.
  const std::string too_many = edited("many.txt", "201 0 " + sum);
  const std::string short_line = edited("short.txt", "151 0");
  const std::string negative = edited("negative.txt", "151 0 -0x1p+0");
  // 333.25 would be exact as a double, but a decimal sum is refused whatever its value.
  const std::string decimal = edited("decimal.txt", "151 0 333.25");
  // The number must fill the whole word; reading only the leading digits would accept this as 15.
  const std::string no_count = edited("count.txt", "15x 0 " + sum);

  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a missing shard", {three[0], three[2]}, "miss shard 1"},
      {"two missing shards", {three[1]}, "miss shards 0, 2"},
      {"a doubled shard", {three[0], three[1], three[1], three[2]}, "is also in"},
      {"another study", {three[0], three[1], other_study[2]}, "another study"},
      {"other tables", {three[0], three[1], other_tables[2]}, "other tables"},
      {"another split", {three[0], two[1]}, "another split"},
      {"a file cut short", {three[0], cut, three[2]}, "cut short"},
      {"a range not of its shard", {three[0], other_range, three[2]}, "holds other tasks"},
      {"more covered than experiments",
       {three[0], too_many, three[2]},
       "line 6, the result of task 1: a count above the task's 200 experiments"},
      {"a result cut short", {three[0], short_line, three[2]}, "expected 3 numbers"},
      {"a negative sum", {three[0], negative, three[2]}, "'-0x1p+0' is no exact sum"},
      {"a rounded sum", {three[0], decimal, three[2]}, "'333.25' is no exact sum"},
      {"no count", {three[0], no_count, three[2]}, "'15x' is no count"},
      {"no shard file", {band}, "not a shard file"},
      {"no file",
       {(dir_ / "absent.txt").string()},
       "cannot open '" + (dir_ / "absent.txt").string()},
      {"a folder", {dir_.string()}, "cannot read '" + dir_.string() + "': it is a"},
  };
  for (const Case& c : cases) {
    try {
      // Bad files throw std::runtime_error, unlike bad options, which throw std::invalid_argument.
      // Another type would escape the handler and fail the test.
      merge_shard_files(c.files);
      ADD_FAILURE() << c.what << ": merged";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST_F(CoverageShards, ShardOptionsAreChecked) {
  // K counts from 0, so 3/3 is already out of range. A negative K must be refused and not wrap to
  // a large unsigned number.
  const std::vector<std::vector<const char*>> bad = {
      {"--mu", "3", "--shard", "3/3", "-o", "x"},
      {"--mu", "3", "--shard", "1/0", "-o", "x"},
      {"--mu", "3", "--shard", "-1/2", "-o", "x"},
      {"--mu", "3", "--shard", "1/2"},                           // no shard file
      {"--mu", "3", "-o", "x"},                                  // a file without a shard
      {"--mu", "3", "--shard", "0/2", "-o", "x", "--csv", "y"},  // merge writes the CSV
  };
  for (const auto& args : bad) {
    // Each list has at least four words, so args[3] exists; keep that in mind when adding a
    // shorter one.
    EXPECT_THROW(options_of(args), std::invalid_argument) << args[3];
  }
  const CoverageOptions o = options_of({"--mu", "3", "--shard", "1/4", "--output", "s.txt"});
  EXPECT_EQ(o.shard_k, 1u);
  EXPECT_EQ(o.shard_n, 4u);
  EXPECT_EQ(o.output, "s.txt");
}

}  // namespace
