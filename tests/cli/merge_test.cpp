// uplim merge reads shards that may have been edited, truncated or forged:
// every field is checked against its rule before it reaches the band.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace
}  // namespace uplim::cli
