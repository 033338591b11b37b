// The coverage study as a command, shared by uplim-coverage and uplim coverage.
#pragma once

#include <string>
#include <vector>

namespace uplim::coverage {

/// Runs the study on argv[1..argc-1] (the options of uplim-coverage). Its
/// worker processes are this executable started with `relaunch` followed by
/// the same options and --worker ({argv[0]} for uplim-coverage, {argv[0],
/// "coverage"} for uplim coverage).
int coverage_main(int argc, char** argv, const std::vector<std::string>& relaunch);

}  // namespace uplim::coverage
