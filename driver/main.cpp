// uplim-batch: upper limits for the one-event cases of "ULinput", written to
// "ULoutput" in the working directory.
#include "batch.hpp"
#include "uplim/faithful/stop.hpp"

int main() {
  uplim::run_batch();
  uplim::stop_program(0);
}
