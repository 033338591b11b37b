// Wording of file-system failures in diagnostics.
#pragma once

#include <string>

namespace uplim::records::detail {

// "<action> '<name>': <reason of errno_value> (working directory <cwd>)"
std::string file_failure(const char* action, const std::string& name, int errno_value);

}  // namespace uplim::records::detail
