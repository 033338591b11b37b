// uplim-coverage: how often the upper limits cover the true mean (the same
// program as `uplim coverage`).
#include "coverage/command.hpp"

int main(int argc, char** argv) {
  return uplim::coverage::coverage_main(argc, argv);
}
