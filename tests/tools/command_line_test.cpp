/*
 * Word lists stand in for command lines: parse_tablegen reads them, run_options turns the result
 * into RunOptions, and the tests compare its fields or the text of the exception. Requests for the
 * list or for help are followed only as far as the parse.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <stdexcept>

namespace uplim::tablegen {
namespace {

TEST(CommandLine, FullRunAndMerge) {
  const RunOptions o = run_options(
      parse_tablegen({"--out", "d", "--work", "w", "--seed", "17", "--quick", "--scale", "0.25",
                      "--threads", "3", "--shard", "2/5", "--only", "cltable,cltablenew",
                      "--no-progress", "--force", "--adopt", "data"}));
  EXPECT_EQ(o.mode, RunOptions::Mode::run);
  EXPECT_EQ(o.out, "d");
  EXPECT_EQ(o.work, "w");
  EXPECT_EQ(o.config.seed, 17u);
  EXPECT_EQ(o.config.profile, Profile::quick);
  EXPECT_EQ(o.config.scale, 0.25);
  EXPECT_EQ(o.config.threads, 3u);
  // Fatal on failure, because the next lines dereference the optional, which is undefined when it
  // is empty.
  ASSERT_TRUE(o.shard.has_value());
  // The index counts from 0: with N = 5 it runs from 0 to 4, so 2/5 is the third shard, and 3/3 is
  // refused below.
  EXPECT_EQ(o.shard->index, 2u);
  EXPECT_EQ(o.shard->count, 5u);
  EXPECT_EQ(o.only, (std::vector<std::string>{"cltable", "cltablenew"}));
  EXPECT_FALSE(o.progress);
  EXPECT_TRUE(o.force);
  EXPECT_EQ(o.adopt, "data");

  // The options may come before or after the word merge.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"merge", "--out", "d", "--work", "w"}, {"--out", "d", "merge", "--work", "w"}}) {
    const RunOptions merge = run_options(parse_tablegen(args));
    EXPECT_EQ(merge.mode, RunOptions::Mode::merge);
    EXPECT_EQ(merge.out, "d");
    EXPECT_EQ(merge.work, "w");
    EXPECT_EQ(merge.config.profile, Profile::production);
    EXPECT_EQ(merge.config.threads, 0u);  // all cores
  }
  // A list request parses without --out, while help arrives as CLI11's exception instead of a
  // return value.
  EXPECT_TRUE(parse_tablegen({"--list"}).list);
  EXPECT_THROW(parse_tablegen({"--help"}), CLI::CallForHelp);
}

TEST(CommandLine, BadArgumentsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "--out DIR is required"},
      {{"--out"}, "--out"},
      {{"--out", ""}, "--out needs a folder"},
      {{"--out", "d", "--shard", "3/3"}, "0 <= K < N, got '3/3'"},
      {{"--out", "d", "--shard", "1/0"}, "0 <= K < N"},
      {{"--out", "d", "--shard", "x"}, "K/N"},
      {{"--out", "d", "--seed", "-4"}, "--seed needs a non-negative integer, got '-4'"},
      {{"--out", "d", "--scale", "0"}, "positive"},
      {{"--out", "d", "--scale", "nan"}, "positive"},
      {{"--out", "d", "--scale", "0x1p-1"}, "positive"},
      {{"--out", "d", "--seed", " 4"}, "--seed"},
      {{"--out", "d", "--threads", "0x8"}, "--threads"},
      {{"--out", "d", "--threads", "many"}, "--threads"},
      {{"--out", "d", "--only", "a,,b"}, "empty job name"},
      {{"--out", "d", "--frobnicate"}, "--frobnicate"},
      {{"merge", "--out", "d", "--shard", "0/2"}, "merge assembles all shards"},
  };
  // Both calls stand inside the try, so either stage may refuse. CLI11's own errors do not derive
  // from std::invalid_argument; one that escaped untranslated would miss the catch and fail the
  // test.
  for (const auto& c : cases) {
    try {
      run_options(parse_tablegen(c.args));
      // Non-fatal, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace uplim::tablegen
