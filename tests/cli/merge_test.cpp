// uplim merge reads shards that may have been edited, truncated or forged:
// every field is checked against its rule before it reaches the band.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace uplim::cli {
namespace {

using ::testing::HasSubstr;
using testing::run;
using testing::Scratch;

const std::string kData = UPLIM_TEST_DATA_DIR;
const std::string kExamples = UPLIM_TEST_EXAMPLES_DIR;

TEST(UplimMerge, RefusesAFieldThatBreaksItsRuleNamingFileAndField) {
  Scratch scratch;
  const std::string shard = (scratch.dir / "shard.json").string();
  const auto made = run({"expected",
                         "--spectra",
                         kExamples + "/spectra.csv",
                         "--window",
                         "2,40",
                         "--reference",
                         "1e-45",
                         "--background",
                         "flat",
                         "--background-mean",
                         "4",
                         "--experiments",
                         "40",
                         "--shard",
                         "0/1",
                         "-o",
                         shard,
                         "--tables",
                         kData,
                         "--threads",
                         "1",
                         "--no-progress",
                         "--events",
                         kExamples + "/events.txt"});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto good = nlohmann::ordered_json::parse(testing::read_file(shard));
  ASSERT_EQ(run({"merge", shard}).status, 0);
  ASSERT_TRUE(good.at("models").at(0).at("limits").empty());  // m=3GeV: no signal in the window
  ASSERT_EQ(good.at("models").at(1).at("limits").size(), 40u);

  struct Case {
    const char* pointer;
    nlohmann::ordered_json value;  // null: the field is removed
    const char* field;
  };
  const Case cases[] = {
      {"/models/1/limits/3", -5, "models[1].limits[3]"},
      {"/models/1/limits/7", "7.2", "models[1].limits[7]"},
      {"/models/1/limits/9", nullptr, "models[1].limits"},  // 39 limits for 40 experiments
      {"/models/1/failed", 999, "models[1].failed"},
      {"/models/1/failed", -1, "models[1].failed"},
      {"/models/0/failed", 1, "models[0].failed"},  // a failed search among no limits
      {"/models/2/mu_ref", -3.5, "models[2].mu_ref"},
      {"/models/2/model", 12, "models[2].model"},
      {"/count", 41, "count"},
      {"/count", 0, "count"},
      {"/first", 1, "count"},  // experiments 1 to 40 of 40
      {"/first", 2.5, "first"},
      {"/total_events", -1, "total_events"},
      {"/study/experiments", 30, "count"},
      {"/study/reference", 0, "study.reference"},
      {"/study/cl", 1.5, "study.cl"},
      {"/study/background_mean", -4, "study.background_mean"},
      {"/study/background_mean", 4.29e9, "study.background_mean"},
      {"/study/seed", nullptr, "study.seed"},
      {"/models", nlohmann::ordered_json::array(), "models"},
      {"/study/observed/limits/1", -2, "study.observed.limits[1]"},
      {"/study/observed/limits/2", nullptr, "study.observed.limits"},  // 5 for 6 models
      {"/study/observed/power_constraint", 1.5, "study.observed.power_constraint"},
  };
  for (const Case& c : cases) {
    auto bad = good;
    const nlohmann::ordered_json::json_pointer at(c.pointer);
    if (c.value.is_null()) {
      auto& parent = bad[at.parent_pointer()];
      if (parent.is_array()) {
        parent.erase(static_cast<std::size_t>(std::stoul(at.back())));
      } else {
        parent.erase(at.back());
      }
    } else {
      bad[at] = c.value;
    }
    const auto file = scratch.file("bad.json", bad.dump());
    const auto r = run({"merge", file.string(), "--format", "json"});
    EXPECT_EQ(r.status, 1) << c.pointer << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(file.string() + ": field \"" + c.field + "\"")) << c.pointer;
    EXPECT_TRUE(r.out.empty()) << c.pointer;
  }
}

TEST(UplimMerge, DeeplyNestedValuesAreAnErrorNotAStackOverflow) {
  Scratch scratch;
  const std::size_t depth = 100000;
  const auto file =
      scratch.file("deep.json", "{\"format\": \"uplim expected limits 1\", \"study\": " +
                                    std::string(depth, '[') + std::string(depth, ']') + "}");
  const auto r = run({"merge", file.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(file.string() + ": not a file of expected limits: values nested"));
}

// The shards of one band given with one missing or one twice: the message
// names the experiments and the files around them.
TEST(UplimMerge, AGapOrAnOverlapNamesTheFiles) {
  Scratch scratch;
  std::vector<std::string> part;
  for (int k = 0; k < 3; ++k) {
    part.push_back((scratch.dir / ("part-" + std::to_string(k) + ".json")).string());
    const auto made = run({"expected",
                           "--spectra",
                           kExamples + "/spectra.csv",
                           "--window",
                           "2,40",
                           "--reference",
                           "1e-45",
                           "--background",
                           "flat",
                           "--background-mean",
                           "2",
                           "--experiments",
                           "40",
                           "--shard",
                           std::to_string(k) + "/3",
                           "-o",
                           part.back(),
                           "--tables",
                           kData,
                           "--threads",
                           "1",
                           "--no-progress"});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  ASSERT_EQ(run({"merge", part[2], part[0], part[1]}).status, 0);
  // Shard k of 3 holds experiments floor(40k/3) .. floor(40(k+1)/3) - 1.
  struct Case {
    std::vector<std::string> files;
    std::string message;
  };
  const Case cases[] = {
      {{part[0], part[2]},
       "experiments 13 to 25 are in none of the files (a shard is missing after " + part[0] +
           ", before " + part[2] + ")"},
      {{part[1], part[2]}, "experiments 0 to 12 are in none of the files"},
      {{part[0], part[1]},
       "experiments 26 to 39 of the study's 40 are in none of the files (a shard is missing "
       "after " +
           part[1] + ")"},
      {{part[0], part[1], part[1], part[2]},
       part[1] + " holds experiments 13 to 25, which overlap " + part[1]},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"merge"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_TRUE(r.out.empty());
  }
}

#ifdef UPLIM_TEST_HAS_TOOLS
// The generator's shards record what they computed; uplim merge checks the
// records and assembles the single run's tables from them.
TEST(UplimMerge, TableShardsJoinIntoTheSingleRunsTables) {
  Scratch scratch;
  const std::string d = scratch.dir.string();
  const std::vector<std::string> common{"--quick",   "--only", "cltable",
                                        "--threads", "1",      "--no-progress"};
  auto tables = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "tables");
    args.insert(args.end(), common.begin(), common.end());
    return run(args);
  };
  ASSERT_EQ(tables({"--out", d + "/single", "--work", d + "/single-work"}).status, 0);
  for (int k = 0; k < 3; ++k) {
    const auto r =
        tables({"--out", d + "/split", "--work", d + "/work", "--shard", std::to_string(k) + "/3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("shard " + std::to_string(k) + " of 3: recorded in " + d +
                                 "/work/shards/"));
  }
  std::vector<std::string> records;
  for (const auto& e : std::filesystem::directory_iterator(d + "/work/shards")) {
    records.push_back(e.path().string());
  }
  std::sort(records.begin(), records.end());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(d + "/split/CLtable.txt"));

  // A shard missing, or a file of another kind among the records.
  const auto gap = run({"merge", records[0], records[2]});
  EXPECT_EQ(gap.status, 1);
  EXPECT_THAT(gap.err, HasSubstr("miss shard 1"));
  EXPECT_THAT(gap.err, HasSubstr(records[0]));
  const auto other = scratch.file("notes.txt", "not a shard\n");
  const auto mixed = run({"merge", records[0], other.string()});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_THAT(mixed.err, HasSubstr(other.string() + " is no shard file, " + records[0] +
                                   " is a shard record of uplim tables"));
  EXPECT_FALSE(std::filesystem::exists(d + "/split/CLtable.txt"));

  const auto merged = run({"merge", records[2], records[0], records[1]});
  ASSERT_EQ(merged.status, 0) << merged.err;
  const std::string table = testing::read_file(d + "/single/CLtable.txt");
  EXPECT_GT(table.size(), 1000u);
  EXPECT_EQ(testing::read_file(d + "/split/CLtable.txt"), table);
  // The manifests differ in the times they record only.
  auto without_times = [](const std::string& text) {
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.find("wall time") == std::string::npos) kept += line + "\n";
    }
    return kept;
  };
  EXPECT_EQ(without_times(testing::read_file(d + "/split/MANIFEST.txt")),
            without_times(testing::read_file(d + "/single/MANIFEST.txt")));
}
#endif

}  // namespace
}  // namespace uplim::cli
