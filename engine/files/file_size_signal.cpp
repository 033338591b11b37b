/*
 * Sets SIGXFSZ to ignored only where its action is still the default.
 */
#include "files/file_size_signal.hpp"

#include <signal.h>

namespace uplim::files {

void ignore_file_size_signal() noexcept {
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    ::signal(SIGXFSZ, SIG_IGN);
  }
}

}  // namespace uplim::files
