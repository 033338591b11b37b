// A number in the messages of the analysis library: every digit a double
// needs, so that a value quoted in an error reads back as the value itself.
#pragma once

#include <cstdio>
#include <string>

namespace uplim::analysis::detail {

inline std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace uplim::analysis::detail
