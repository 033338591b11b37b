#include "system_error_text.hpp"

#include <unistd.h>

#include <cstring>
#include <string>

namespace uplim::records::detail {

std::string file_failure(const char* action, const std::string& name, int errno_value) {
  std::string text = std::string(action) + " '" + name + "': " + std::strerror(errno_value);
  // Relative names are looked up in the working directory, so it is part of
  // what the user needs to find the file.
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) != nullptr) {
    cwd.resize(std::strlen(cwd.c_str()));
    text += " (working directory " + cwd + ")";
  }
  return text;
}

}  // namespace uplim::records::detail
