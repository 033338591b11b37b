// The command line of the table generator (uplim-tablegen and uplim tables),
// read with CLI11 into a TablegenCommand and turned into the runner's options.
#pragma once

#include <string>
#include <vector>

#include "runner.hpp"
#include "tablegen/command.hpp"

namespace uplim::tablegen {

/// Parses the arguments after the program name (as add_tablegen_options
/// reads them). A bad or unknown argument throws std::invalid_argument
/// saying what is wrong; --help is CLI::CallForHelp.
TablegenCommand parse_tablegen(const std::vector<std::string>& args);

/// The runner's options for a run or merge of `c`; throws
/// std::invalid_argument for options that do not go together.
RunOptions run_options(const TablegenCommand& c);

}  // namespace uplim::tablegen
