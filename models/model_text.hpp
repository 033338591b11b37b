// Numbers in the messages and settings texts of the models: six significant
// digits where a value is shown to a reader, every digit where it must read
// back as the same double.
#pragma once

#include <cstdio>
#include <string>

namespace uplim::models::detail {

inline std::string shown(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

inline std::string exact(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace uplim::models::detail
