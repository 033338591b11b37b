// Runs the built `uplim` program as a user does and collects what it says.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "text_files.hpp"

// POSIX leaves it to the program to declare this variable. It hands the test's own environment on
// to the child.
extern char** environ;

namespace uplim::cli::testing {

// A status of -1 means that the program could not be started, and 128 plus the signal number that
// a signal ended it.
struct Run {
  int status = -1;  // exit status
  std::string out, err;
};

using ::uplim::testing::read_file;
using ::uplim::testing::write_file;

/// A scratch folder removed at the end.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "uplim-cli-test.XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer. The path is
    // copied from it before the string goes away.
    dir = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal, as suits a destructor.
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path file(const std::string& name, const std::string& text) const {
    write_file(dir / name, text);
    return dir / name;
  }
};

/// Runs `program` with `args`, standard input from `input`.
inline Run run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input = "") {
  // One folder serves all runs of the test process and is removed at exit. The counter gives each
  // run its own file names.
  static const Scratch io;
  static int counter = 0;
  const std::string tag = std::to_string(++counter);
  const auto in = io.file("in" + tag, input), out = io.dir / ("out" + tag),
             err = io.dir / ("err" + tag);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files instead of pipes: a child with much output cannot block on a full pipe while the parent
  // waits.
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of `all`, which must not change until the spawn is done.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Run r;
  // posix_spawn returns an error number, not -1, on failure.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid, when the child has finished writing.
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

/// Runs the built `uplim` with `args`, standard input from `input`.
inline Run run(const std::vector<std::string>& args, const std::string& input = "") {
  return run_program(UPLIM_PROGRAM, args, input);
}

}  // namespace uplim::cli::testing
