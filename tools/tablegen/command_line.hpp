// The command line of uplim-tablegen.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "runner.hpp"

namespace uplim::tablegen {

struct CommandLine {
  RunOptions options;
  bool help = false;
  bool list = false;  // print the jobs and their files
};

/// Parses the arguments after the program name. Returns the options, or a
/// message that says what is wrong with them.
std::variant<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args);

/// The usage text printed by --help and after a bad argument.
const char* usage_text();

}  // namespace uplim::tablegen
