#include "command_line.hpp"

#include <gtest/gtest.h>

namespace uplim::tablegen {
namespace {

CommandLine parse_ok(const std::vector<std::string>& args) {
  auto r = parse_command_line(args);
  if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
  return std::get<CommandLine>(r);
}

TEST(CommandLine, FullRunAndMerge) {
  const auto cl =
      parse_ok({"--out", "d", "--work", "w", "--seed", "17", "--quick", "--scale", "0.25",
                "--threads", "3", "--shard", "2/5", "--only", "cltable,cltablenew"});
  EXPECT_EQ(cl.options.mode, RunOptions::Mode::run);
  EXPECT_EQ(cl.options.out, "d");
  EXPECT_EQ(cl.options.work, "w");
  EXPECT_EQ(cl.options.config.seed, 17u);
  EXPECT_EQ(cl.options.config.profile, Profile::quick);
  EXPECT_EQ(cl.options.config.scale, 0.25);
  EXPECT_EQ(cl.options.config.threads, 3u);
  ASSERT_TRUE(cl.options.shard.has_value());
  EXPECT_EQ(cl.options.shard->index, 2u);
  EXPECT_EQ(cl.options.shard->count, 5u);
  EXPECT_EQ(cl.options.only, (std::vector<std::string>{"cltable", "cltablenew"}));

  const auto merge = parse_ok({"merge", "--out", "d", "--work", "w"});
  EXPECT_EQ(merge.options.mode, RunOptions::Mode::merge);
  EXPECT_EQ(merge.options.config.profile, Profile::production);
  EXPECT_EQ(merge.options.config.threads, 0u);  // all cores
}

TEST(CommandLine, BadArgumentsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "--out DIR is required"},
      {{"--out"}, "--out needs a folder"},
      {{"--out", "d", "--shard", "3/3"}, "0 <= K < N"},
      {{"--out", "d", "--shard", "1/0"}, "0 <= K < N"},
      {{"--out", "d", "--shard", "x"}, "K/N"},
      {{"--out", "d", "--seed", "-4"}, "--seed"},
      {{"--out", "d", "--scale", "0"}, "positive"},
      {{"--out", "d", "--scale", "nan"}, "positive"},
      {{"--out", "d", "--scale", "0x1p-1"}, "positive"},
      {{"--out", "d", "--seed", " 4"}, "--seed"},
      {{"--out", "d", "--threads", "0x8"}, "--threads"},
      {{"--out", "d", "--threads", "many"}, "--threads"},
      {{"--out", "d", "--only", "a,,b"}, "empty job name"},
      {{"--out", "d", "--frobnicate"}, "unknown argument '--frobnicate'"},
      {{"merge", "--out", "d", "--shard", "0/2"}, "merge"},
  };
  for (const auto& c : cases) {
    const auto r = parse_command_line(c.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.says;
    EXPECT_NE(std::get<std::string>(r).find(c.says), std::string::npos) << std::get<std::string>(r);
  }
}

}  // namespace
}  // namespace uplim::tablegen
