// The coverage study as a command, shared by uplim-coverage and uplim coverage.
#pragma once

namespace uplim::coverage {

/// Runs the study on argv[1..argc-1] (the options of uplim-coverage) and
/// returns its exit status (or ends the program after a bad option).
int coverage_main(int argc, char** argv);

}  // namespace uplim::coverage
