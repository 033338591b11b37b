// uplim-tablegen: computes the seven table files (the same program as
// `uplim tables`; see docs/tablegen.md).
#include "tablegen/command.hpp"

int main(int argc, char** argv) {
  return uplim::tablegen::tablegen_main(std::vector<std::string>(argv + 1, argv + argc));
}
