// The table generator as a command, shared by uplim-tablegen and uplim tables.
#pragma once

#include <string>
#include <vector>

namespace uplim::tablegen {

/// Runs the generator on the arguments after the program name (the options
/// of uplim-tablegen); ends the program with its exit status.
int tablegen_main(const std::vector<std::string>& args);

}  // namespace uplim::tablegen
