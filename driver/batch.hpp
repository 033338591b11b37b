// The batch program's loop, as a function so that tests can run it.
#pragma once

namespace uplim {

// Reads the cases of "ULinput" in the working directory (four free-form values
// each: scale, tag, muref, the fraction of the one event), computes each upper
// limit at CL 0.9 without background, and writes one line per case to the
// existing file "ULoutput", which is rewritten from its beginning. Returns at
// the end of "ULinput"; a missing file or an unreadable value ends the program.
void run_batch();

}  // namespace uplim
