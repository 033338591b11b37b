// The `uplim` program's outputs under the faults a real run meets: an
// output that names an input, a file left where the temporary file used to
// be, a file-size limit, a full device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "private_mounts.hpp"
#include "run_program.hpp"

namespace uplim::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_file;
using testing::run;
using testing::Scratch;

const std::string kData = UPLIM_TEST_DATA_DIR;
const std::string kExamples = UPLIM_TEST_EXAMPLES_DIR;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

std::vector<std::string> expected_args() {
  return {"expected",
          "--spectra",
          kExamples + "/spectra.csv",
          "--window",
          "2,40",
          "--background",
          "flat",
          "--background-mean",
          "2",
          "--experiments",
          "30",
          "--no-progress",
          "--tables",
          kData};
}

TEST(UplimOutputs, AnOutputThatNamesAnInputIsRefusedAndTheInputKept) {
  // Copies only: a refusal that failed must not replace a file of the tree.
  Scratch s;
  const std::string events = s.file("events.txt", "0.12\n0.55\n0.61\n").string();
  const std::string energies = s.file("energies.txt", "8.2\n15\n").string();
  const std::string spectra = (s.dir / "spectra.csv").string();
  fs::copy_file(kExamples + "/spectra.csv", spectra);
  fs::create_directory(s.dir / "tables");
  for (const auto& entry : fs::directory_iterator(kData)) {
    fs::copy_file(entry.path(), s.dir / "tables" / entry.path().filename());
  }
  const std::string tables = (s.dir / "tables").string();
  fs::create_hard_link(events, s.dir / "hard.txt");
  fs::create_symlink(energies, s.dir / "soft.txt");
  const std::string shard = (s.dir / "shard.json").string();
  auto shard_args = expected_args();
  shard_args.insert(shard_args.end(), {"--shard", "0/1", "-o", shard});
  ASSERT_EQ(run(shard_args).status, 0);

  struct Case {
    std::vector<std::string> args;
    std::string input, said;
  };
  const std::vector<std::string> curve = {"curve",    "--events", energies,   "--spectra", spectra,
                                          "--window", "2,40",     "--tables", kData};
  auto with = [](std::vector<std::string> a, std::vector<std::string> more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const Case cases[] = {
      {{"limit", events, "--tables", kData, "-o", events}, events, "-o " + events},
      {{"limit", "--tables", kData, "-o", (s.dir / "hard.txt").string()}, events, "standard input"},
      {with(curve, {"-o", (s.dir / "soft.txt").string()}), energies, "the events"},
      {with(curve, {"-o", spectra}), spectra, "the spectra"},
      {{"merge", shard, "-o", shard}, shard, "the shards"},
      {{"limit", events, "--tables", tables, "-o", tables + "/CMaxf.txt"},
       tables + "/CMaxf.txt",
       "the tables"},
  };
  for (const Case& c : cases) {
    const std::string before = read_file(c.input);
    // Standard input is the events file itself where the case reads it.
    const auto r = c.said == "standard input"
                       ? testing::run_program(
                             "/bin/sh", {"-c", "exec \"$0\" \"$@\" < " + events, UPLIM_PROGRAM,
                                         c.args[0], c.args[1], c.args[2], c.args[3], c.args[4]})
                       : run(c.args);
    EXPECT_EQ(r.status, 1) << c.said << r.err;
    EXPECT_THAT(r.err, HasSubstr("is the same file as")) << c.said;
    EXPECT_THAT(r.err, HasSubstr(c.said));
    EXPECT_EQ(read_file(c.input), before) << c.said;
  }
  // The raw limits and the band are two outputs: one file cannot hold both.
  const std::string limits = (s.dir / "limits.json").string();
  const auto both = run(with(expected_args(), {"--limits", limits, "-o", limits}));
  EXPECT_EQ(both.status, 2) << both.err;
  EXPECT_THAT(both.err, HasSubstr("--limits and -o name the same file"));
}

TEST(UplimOutputs, NothingLeftWhereTheTemporaryFileUsedToBeIsTouched) {
  Scratch s;
  // An input named like the temporary file of -o a, and a link where the
  // temporary file of -o out.json was: both stay as they are.
  const std::string a_part = s.file("a.part", "0.12\n0.55\n0.61\n").string();
  const auto r =
      run({"limit", a_part, "--tables", kData, "--format", "json", "-o", (s.dir / "a").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(read_file(s.dir / "a"), HasSubstr("\"events\": 3"));
  EXPECT_EQ(read_file(a_part), "0.12\n0.55\n0.61\n");
  s.file("victim.txt", "keep\n");
  fs::create_symlink(s.dir / "victim.txt", s.dir / "out.json.part");
  // The run fails after its check of the output: nothing is truncated.
  s.file("out.json", "yesterday's result\n");
  const auto failed = run({"curve", "--events", a_part, "--spectra", a_part, "--window", "2,40",
                           "--tables", kData, "-o", (s.dir / "out.json").string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(read_file(s.dir / "out.json"), "yesterday's result\n");
  ASSERT_EQ(run({"limit", a_part, "--tables", kData, "-o", (s.dir / "out.json").string()}).status,
            0);
  EXPECT_EQ(read_file(s.dir / "victim.txt"), "keep\n");
  EXPECT_EQ(names_in(s.dir),
            (std::set<std::string>{"a", "a.part", "out.json", "out.json.part", "victim.txt"}));
}

TEST(UplimOutputs, AFileSizeLimitIsReportedLikeAFullDisk) {
  Scratch s;
  const std::string out = (s.dir / "limit.json").string();
  // ulimit -f 1: 1024 bytes, less than the 3 kB of the result (and more than
  // the message on standard error needs).
  const auto r = testing::run_program(
      "/bin/sh",
      {"-c", "ulimit -f 1; exec \"$0\" \"$@\"", UPLIM_PROGRAM, "limit", "--tables", kData,
       "--format", "json", "--cl", "0.8,0.85,0.9,0.95,0.99", "-o", out},
      "0.5\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("cannot write the output file " + out + ": File too large"));
  EXPECT_TRUE(names_in(s.dir).empty());
}

TEST(UplimOutputs, DevicesAreWrittenAsTheyAreAndAFullOneSaysSo) {
  const uplim::testing::PrivateScratch scratch;
  if (!scratch.why_not().empty()) GTEST_SKIP() << scratch.why_not();
  ASSERT_TRUE(scratch.make_device("null", 1, 3));
  ASSERT_TRUE(scratch.make_device("full", 1, 7));
  const std::string null = (scratch.dir() / "null").string();
  const std::string full = (scratch.dir() / "full").string();
  const auto to_null = run({"limit", "--tables", kData, "-o", null}, "0.5\n");
  EXPECT_EQ(to_null.status, 0) << to_null.err;
  EXPECT_TRUE(uplim::testing::is_character_device(null));
  const auto to_full = run({"limit", "--tables", kData, "-o", full}, "0.5\n");
  EXPECT_EQ(to_full.status, 1);
  EXPECT_THAT(to_full.err,
              HasSubstr("cannot write the output file " + full + ": No space left on device"));
  EXPECT_TRUE(uplim::testing::is_character_device(full));
  // The band, checked before the experiments and written at the end.
  auto band = expected_args();
  band.insert(band.end(), {"-o", null});
  EXPECT_EQ(run(band).status, 0);
  EXPECT_TRUE(uplim::testing::is_character_device(null));
  EXPECT_EQ(names_in(scratch.dir()), (std::set<std::string>{"full", "null"}));
}

}  // namespace
}  // namespace uplim::cli
