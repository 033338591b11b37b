// One table loader under the fuzzer: the input is the file's text; the
// routine's first flag is set so that its next call loads it. A load either
// refuses the file with a diagnostic or leaves a table whose lookups give
// numbers, never NaN.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"

namespace uplim::fuzz {

/// Runs `body` (which loads and looks up); a stop must carry its message.
template <class Body>
void run_loader(const char* file, const std::uint8_t* data, std::size_t size, Body body) {
  write_file(file, data, size);
  const std::size_t before = standard_output_mark();
  try {
    body();
  } catch (const Stopped& s) {
    require_message(s, before, file);
  }
}

inline void require_number(double v, const std::string& what) {
  require(!std::isnan(v), what + " is NaN after a load that was accepted");
}

}  // namespace uplim::fuzz
