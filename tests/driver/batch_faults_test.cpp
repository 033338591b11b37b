// The batch program, run as a program, under faults: an output that is the
// input, a full disk, a file-size limit, an output it cannot open, a kill in
// the middle of a run, and broken table files. ULoutput never ends in a
// partial line, and every failure says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "table_fixtures.hpp"
#include "text_files.hpp"

namespace {

using uplim::testing::Lines;
using uplim::testing::read_file;
using uplim::testing::TableSet;
using uplim::testing::TempDir;
using uplim::testing::write_file;

constexpr std::size_t kLine = 37;  // 36 columns and the line end

std::string cases(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "1 " + std::to_string(i % 1000) + " 1 0.5\n";
  return text;
}

struct ProgramRun {
  int exit_status;  // -1 if the program did not end normally
  std::string stdout_text, stderr_text;
};

// Runs the program in the working directory, with a file-size limit of
// `size_limit` bytes if that is not 0.
ProgramRun run_program(rlim_t size_limit = 0) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (size_limit != 0) {
      const rlimit limit{size_limit, size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!std::freopen("run-stdout", "w", stdout) || !std::freopen("run-stderr", "w", stderr))
      ::_exit(126);
    ::execl(UPLIM_BATCH_PROGRAM, UPLIM_BATCH_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file("run-stdout"),
          read_file("run-stderr")};
}

bool only_complete_lines(const std::string& text) {
  if (text.size() % kLine != 0) return false;
  for (std::size_t at = kLine - 1; at < text.size(); at += kLine) {
    if (text[at] != '\n') return false;
  }
  return true;
}

class BatchFaults : public ::testing::Test {
 protected:
  void SetUp() override { TableSet().write(); }
  // The output of an undisturbed run of `input`.
  std::string clean_output(const std::string& input) {
    write_file("ULinput", input);
    write_file("ULoutput", "");
    const ProgramRun run = run_program();
    EXPECT_EQ(run.exit_status, 0) << run.stderr_text;
    return read_file("ULoutput");
  }
  TempDir dir_;
};

TEST_F(BatchFaults, AnOutputThatIsTheInputIsRefusedBeforeAnythingIsWritten) {
  const std::string input = cases(3);
  for (const char* link : {"hard", "symbolic"}) {
    write_file("ULinput", input);
    std::remove("ULoutput");
    const int made = std::string(link) == "hard" ? ::link("ULinput", "ULoutput")
                                                 : ::symlink("ULinput", "ULoutput");
    ASSERT_EQ(made, 0) << link;
    const ProgramRun run = run_program();
    EXPECT_EQ(run.exit_status, 1) << link;
    EXPECT_NE(run.stderr_text.find("'ULoutput' is the same file as 'ULinput'"), std::string::npos)
        << run.stderr_text;
    EXPECT_EQ(read_file("ULinput"), input) << link;
  }
}

TEST_F(BatchFaults, AFileSizeLimitLeavesOnlyCompleteLinesAndSaysWhy) {
  const std::string full = clean_output(cases(40));
  ASSERT_EQ(full.size(), 40 * kLine);
  write_file("ULoutput", "");
  // 1 KiB: 27 lines fit, the 28th does not.
  const ProgramRun run = run_program(1024);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.stderr_text.find("cannot write 'ULoutput': File too large"), std::string::npos)
      << run.stderr_text;
  EXPECT_NE(run.stderr_text.find("the file holds the 27 complete lines written before"),
            std::string::npos)
      << run.stderr_text;
  EXPECT_EQ(read_file("ULoutput"), full.substr(0, 27 * kLine));
}

// A tmpfs of two pages, one of them taken by a filler file: the output,
// reached through a link, runs out of room after 110 lines.
TEST_F(BatchFaults, AFullDiskLeavesOnlyCompleteLinesAndSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; disk-full test skipped";
  ASSERT_EQ(::mkdir("small-disk", 0755), 0);
  if (::mount("tmpfs", "small-disk", "tmpfs", 0, "size=8k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                 << "); disk-full test skipped";
  }
  struct Unmount {
    ~Unmount() { ::umount2("small-disk", MNT_DETACH); }
  } unmount;
  const std::string full = clean_output(cases(200));
  write_file("small-disk/filler", std::string(4096, 'x'));
  write_file("small-disk/ULoutput", "");
  std::remove("ULoutput");
  ASSERT_EQ(::symlink("small-disk/ULoutput", "ULoutput"), 0);

  const ProgramRun run = run_program();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.stderr_text.find("cannot write 'ULoutput': No space left on device"),
            std::string::npos)
      << run.stderr_text;
  const std::string out = read_file("small-disk/ULoutput");
  EXPECT_TRUE(only_complete_lines(out));
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), full.size());
  EXPECT_EQ(out, full.substr(0, out.size()));
  const std::string count = std::to_string(out.size() / kLine);
  EXPECT_NE(run.stderr_text.find("the file holds the " + count + " complete lines"),
            std::string::npos)
      << run.stderr_text;
}

TEST_F(BatchFaults, AnOutputThatCannotBeOpenedIsReportedAndTheInputKept) {
  write_file("ULinput", cases(2));
  ASSERT_EQ(::mkdir("ULoutput", 0755), 0);
  const ProgramRun run = run_program();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.stderr_text.find("cannot open 'ULoutput': Is a directory"), std::string::npos)
      << run.stderr_text;
  EXPECT_EQ(read_file("ULinput"), cases(2));
}

// Lines are written one statement at a time, straight through: whenever the
// run is killed, the file holds complete lines only.
TEST_F(BatchFaults, AKilledRunLeavesOnlyCompleteLines) {
  const std::string line = clean_output(cases(1));
  std::string many;  // the same case over and over
  for (int i = 0; i < 20000; ++i) many += cases(1);
  write_file("ULinput", many);
  write_file("ULoutput", "");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(UPLIM_BATCH_PROGRAM, UPLIM_BATCH_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Kill it once it has written some lines (or after a few seconds).
  for (int i = 0; i < 300; ++i) {
    struct stat info {};
    if (::stat("ULoutput", &info) == 0 && info.st_size > 50 * static_cast<off_t>(kLine)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  const std::string out = read_file("ULoutput");
  EXPECT_TRUE(only_complete_lines(out));
  EXPECT_GT(out.size(), 0u);
  for (std::size_t at = 0; at < out.size(); at += kLine) {
    ASSERT_EQ(out.substr(at, kLine), line) << "line " << at / kLine + 1;
  }
}

struct TableFault {
  const char* name;
  const char* file;
  std::function<void(const std::string& path)> damage;
  const char* message;  // on standard error
};

void edit_lines(const std::string& path, const std::function<void(Lines&)>& edit) {
  Lines lines;
  std::istringstream in(read_file(path));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  edit(lines);
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  write_file(path, text);
}

// A broken table ends the run before the first line, with the file, the line
// and what was wrong; ULoutput keeps its old lines.
TEST_F(BatchFaults, ABrokenTableEndsTheRunAndULoutputKeepsItsLines) {
  const TableFault faults[] = {
      {"missing", "CLtableNew.txt", [](const std::string& p) { std::remove(p.c_str()); },
       "cannot open 'CLtableNew.txt': No such file or directory"},
      {"empty", "CMaxf.txt", [](const std::string& p) { write_file(p, ""); },
       "CMaxf.txt, line 1: the file ends early"},
      {"truncated", "CMaxflowNew.txt",
       [](const std::string& p) {
         const std::string text = read_file(p);
         write_file(p, text.substr(0, text.size() / 2 + 5));  // in the middle of a line
       },
       "CMaxflowNew.txt, line"},
      {"NaN", "CMaxfLow.txt",
       [](const std::string& p) {
         edit_lines(p, [](Lines& l) { l[3].replace(0, 9, "      NaN"); });
       },
       "CMaxfLow.txt, line 4, columns 1-9 (F9.5): expected a number, found 'NaN'"},
  };
  for (const TableFault& f : faults) {
    TableSet().write();
    write_file("ULinput", cases(2));
    write_file("ULoutput", "old line\n");
    f.damage(f.file);
    const ProgramRun run = run_program();
    EXPECT_EQ(run.exit_status, 1) << f.name;
    EXPECT_NE(run.stderr_text.find(f.message), std::string::npos)
        << f.name << ": " << run.stderr_text;
    EXPECT_EQ(read_file("ULoutput"), "old line\n") << f.name;
  }
}

TEST_F(BatchFaults, TablesWithCrLfLineEndsGiveTheSameLines) {
  const std::string plain = clean_output(cases(3));
  for (const char* file : {"CMaxf.txt", "CMaxfLow.txt", "CMaxflowNew.txt", "CLtableNew.txt"}) {
    std::string text = read_file(file), crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_file(file, crlf);
  }
  EXPECT_EQ(clean_output(cases(3)), plain);
}

}  // namespace
