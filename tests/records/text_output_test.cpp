// Outputs: a file rewritten in place holds exactly the lines of this run
// whatever way the run ends; a created file; standard output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scratch_file.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/stop.hpp"

namespace {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using uplim::records::Format;
using uplim::records::TextOutput;

// Checks when the lines of a TextOutput reach their destination and what a file holds afterwards.
// An output from rewrite_existing puts each statement on disk at once and replaces the old
// contents only when something is written; one from create empties the file and may hold lines
// back until a close or a stop. The tests therefore read the file at chosen moments: while the
// output is open, after it closes, or after a child process has ended. The format here is built
// once and shared; it gives 12+1+7+8+8 = 36 columns, or 37 bytes with the line feed.
const Format& result_line() {
  static const Format format("(D12.3,X,F7.3,2I4,F8.3)");
  return format;
}

TEST(RewriteExisting, LongerOldContentsAreCut) {
  ScratchFile file("ULoutput");
  // The old 510 bytes are far longer than the 45 written below, so a tail left uncut would show in
  // the final comparison.
  file.write(std::string(500, 'x') + "\nold line\n");
  {
    TextOutput out = TextOutput::rewrite_existing(file.path());
    out.write(result_line(), {4.61, 10.0, 0, 1, 3.89});
    // Written through: on disk before the output is closed.
    EXPECT_EQ(file.read(), "   0.461D+01  10.000   0   1   3.890\n");
    out.write_list({"second"});
  }
  EXPECT_EQ(file.read(), "   0.461D+01  10.000   0   1   3.890\n second\n");
}

TEST(RewriteExisting, RunThatWritesNothingLeavesTheFile) {
  ScratchFile file("ULoutput");
  file.write("lines of an earlier run\n");
  {
    TextOutput out = TextOutput::rewrite_existing(file.path());
    // Neither opening, flushing nor closing may cut the old contents; that is tied to the first
    // statement written.
    out.flush();
    out.close();
  }
  EXPECT_EQ(file.read(), "lines of an earlier run\n");
}

TEST(RewriteExistingDeathTest, MissingFileIsNotCreated) {
  ScratchFile file("ULoutput");
  EXPECT_EXIT(TextOutput::rewrite_existing(file.path()), ExitedWithCode(uplim::failure_exit_status),
              AllOf(HasSubstr("cannot open '" + file.path() + "'"), HasSubstr("working directory"),
                    HasSubstr("must exist")));
  // The child process ran the call, but the file system is shared, so a file it had created would
  // be visible here.
  EXPECT_FALSE(file.exists());
}

TEST(RewriteExistingDeathTest, LinesAreCompleteAfterAStopOrAnAbruptEnd) {
  ScratchFile file("ULoutput");
  file.write(std::string(1000, 'o') + "\n");
  auto two_lines_then = [&](bool abrupt) {
    TextOutput out = TextOutput::rewrite_existing(file.path());
    out.write(result_line(), {1.0, 1.0, 0, 1, 1.0});
    out.write(result_line(), {2.0, 2.0, 0, 1, 2.0});
    // _exit runs no destructors and flushes no stdio buffers, so lines found afterwards must have
    // been written by the write calls themselves.
    if (abrupt) ::_exit(9);  // no flushing of any kind
    uplim::stop_program(uplim::failure_exit_status, "ULinput, line 3, value 1: bad");
  };
  const std::string expected =
      "   0.100D+01   1.000   0   1   1.000\n   0.200D+01   2.000   0   1   2.000\n";
  EXPECT_EXIT(two_lines_then(false), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("ULinput, line 3"));
  EXPECT_EQ(file.read(), expected);
  // Long old contents are put back so that the abrupt end starts from the same state as the stop
  // did.
  file.write(std::string(1000, 'o') + "\n");
  EXPECT_EXIT(two_lines_then(true), ExitedWithCode(9), ::testing::_);
  EXPECT_EQ(file.read(), expected);
}

TEST(CreateOutput, WritesANewFileAndTruncatesAnOldOne) {
  ScratchFile file("table");
  file.write(std::string(100000, 'z'));
  {
    TextOutput out = TextOutput::create(file.path());
    const Format values("(10F9.5)");
    double row[25];
    // Eighths have at most three decimals, so F9.5 prints them exactly.
    for (int i = 0; i < 25; ++i) row[i] = i / 8.0;
    // The format holds 10 values and is reused for the rest of the 25, giving lines of 10, 10 and
    // 5. That is 91 + 91 + 46 = 228 bytes a statement and 684000 in all.
    for (int k = 0; k < 3000; ++k) out.write(values, {row});  // more than one buffer
    out.close();
  }
  std::string text = file.read();
  EXPECT_EQ(text.size(), 3000u * (10 * 9 + 1 + 10 * 9 + 1 + 5 * 9 + 1));
  EXPECT_EQ(text.substr(0, 18), "  0.00000  0.12500");
  // The last 46 characters are the final short line: five fields of 9 and the line feed, from 20/8
  // to 24/8.
  EXPECT_EQ(text.substr(text.size() - 46), "  2.50000  2.62500  2.75000  2.87500  3.00000\n");
}

TEST(CreateOutput, StatementsFromSeveralThreadsStayWhole) {
  ScratchFile file("progress");
  TextOutput out = TextOutput::create(file.path());
  constexpr int kThreads = 4;
  constexpr int kStatements = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The output is shared by reference, while t is copied because the loop goes on changing it.
    threads.emplace_back([&out, t] {
      for (int k = 0; k < kStatements; ++k) out.write_list({"thread", t, "statement", k});
    });
  }
  // All writers must have finished before the close, since writing to a closed output throws.
  for (std::thread& thread : threads) thread.join();
  out.close();
  std::istringstream lines(file.read());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // One blank, "thread" (6), an integer (12), "statement" (9) and an integer (12) make 40
    // characters. Statements mixed into each other would break this length or the line count; the
    // order between threads is left open.
    ASSERT_EQ(line.size(), 1 + 6 + 12 + 9 + 12u) << line;
    ASSERT_EQ(line.substr(0, 7), " thread") << line;
  }
  EXPECT_EQ(count, kThreads * kStatements);
}

TEST(CreateOutput, WritingAfterCloseIsAProgrammingError) {
  ScratchFile file("table");
  TextOutput out = TextOutput::create(file.path());
  out.close();
  // Misuse by the caller is thrown as an exception and does not go through the stop handler,
  // unlike a failed read or write.
  EXPECT_THROW(out.write_list({1}), std::logic_error);
  TextOutput moved = std::move(out);
  // A move carries the closed state along, so the new object refuses to write as well.
  EXPECT_THROW(moved.write_list({1}), std::logic_error);
}

TEST(CreateOutputDeathTest, StopFlushesBufferedLines) {
  ScratchFile file("table");
  auto write_then_stop = [&] {
    TextOutput out = TextOutput::create(file.path());
    out.write_list({"first"});
    out.write_list({"second"});
    // The process ends while out is still in scope, so its destructor does not run; the stop
    // itself has to flush the buffered lines.
    uplim::stop_program(0);
  };
  EXPECT_EXIT(write_then_stop(), ExitedWithCode(0), ::testing::_);
  EXPECT_EQ(file.read(), " first\n second\n");
}

TEST(CreateOutputDeathTest, UnwritableDirectoryOrFullDevice) {
  EXPECT_EXIT(TextOutput::create(::testing::TempDir() + "no_such_dir/table.txt"),
              ExitedWithCode(uplim::failure_exit_status), HasSubstr("cannot create '"));
  // On Linux /dev/full can be opened, but writes to it fail for lack of space. The remaining
  // checks need it.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  auto close_full = [] {
    TextOutput out = TextOutput::create("/dev/full");
    out.write_list({"lost"});
    // The line may still be buffered up to here, so the close must report the failure.
    out.close();
  };
  EXPECT_EXIT(close_full(), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("cannot write '/dev/full': No space left on device"));
  // A normal stop must not report success when buffered lines are lost.
  auto stop_full = [] {
    TextOutput out = TextOutput::create("/dev/full");
    out.write_list({"lost"});
    // Status 0 is requested, yet the failed flush turns it into the failure status.
    uplim::stop_program(0);
  };
  EXPECT_EXIT(stop_full(), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("cannot write '/dev/full'"));
  auto rewrite_full = [] {
    TextOutput out = TextOutput::rewrite_existing("/dev/full");
    // No close is needed here, because this kind of output writes each statement through.
    out.write_list({"lost"});
  };
  EXPECT_EXIT(rewrite_full(), ExitedWithCode(uplim::failure_exit_status),
              HasSubstr("cannot write '/dev/full'"));
}

TEST(StandardOutput, StatementsGoToStandardOutputAtOnce) {
  ::testing::internal::CaptureStdout();
  // The 1P scale factor puts one digit before the point, giving 1.50000000D+00. A formatted record
  // gets no leading blank of its own, whereas the free-form one below does.
  TextOutput::standard_output().write(Format("('ARGUMENT P =',1P,D15.8,' NOT IN RANGE')"), {1.5});
  TextOutput::standard_output().write_list({"RZERO will fail: ", 2.0});
  std::string text = ::testing::internal::GetCapturedStdout();
  // The double takes 18 of its 25 columns, which leaves the 7 blanks.
  EXPECT_EQ(text, "ARGUMENT P = 1.50000000D+00 NOT IN RANGE\n RZERO will fail: " +
                      std::string(7, ' ') + "2.0000000000000000\n");
}

}  // namespace

namespace {

// Writes 36-column lines into `path` (rewritten, or created) under a
// file-size limit of 1000 bytes: the 28th line crosses it.
void lines_under_a_size_limit(const std::string& path, bool create) {
  // The limit holds for the whole process and the hard limit is lowered too, so this function must
  // run in a child process, as EXPECT_EXIT does.
  const rlimit limit{1000, 1000};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  TextOutput out = create ? TextOutput::create(path) : TextOutput::rewrite_existing(path);
  for (int i = 0; i < 100; ++i) out.write(result_line(), {4.61, double(i), 0, 1, 3.89});
  out.close();
}

}  // namespace

// A write that fails part way is rolled back to the last complete line and
// reported; the file-size signal does not end the program silently.
TEST(OutputDeathTest, AFailedWriteLeavesOnlyCompleteLinesAndSaysWhy) {
  for (bool create : {false, true}) {
    // The old contents must be gone in both cases, even though the run fails.
    ScratchFile file(create ? "created" : "rewritten");
    file.write("old contents\n");
    EXPECT_EXIT(lines_under_a_size_limit(file.path(), create),
                ExitedWithCode(uplim::failure_exit_status),
                AllOf(HasSubstr("cannot write '" + file.path() + "': File too large"),
                      HasSubstr(create ? "the file holds the 0 complete lines written before"
                                       : "the file holds the 27 complete lines written before")))
        << create;
    // Rewritten: every statement is written through, so 27 lines of 37
    // bytes (999) are in. Created: the lines are written in blocks, and the
    // first block (all 100 lines) already fails.
    const std::string text = file.read();
    EXPECT_EQ(text.size(), create ? 0u : 27u * 37u);
    // Index 36 is the first line feed, and each further one is 37 bytes on; the loop does not run
    // for the empty created file.
    for (std::size_t at = 36; at < text.size(); at += 37) EXPECT_EQ(text[at], '\n');
  }
}
