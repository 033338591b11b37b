// Whether an output would overwrite an input: the same device and inode,
// whatever names or links lead to them.
#include <string>

#include "files/file_identity.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/stop.hpp"

namespace uplim::records {

bool same_file(const std::string& a, const std::string& b) noexcept {
  return files::same_file(a, b);
}

void refuse_same_file(const std::string& input, const std::string& output) {
  if (!same_file(input, output)) return;
  stop_program(failure_exit_status, "'" + output + "' is the same file as '" + input +
                                        "' (a link to it or the same name); refusing to " +
                                        "overwrite the input with the results");
}

}  // namespace uplim::records
