// The one way out of the program: flush every output, then hand over to the
// installed handler.
#include "uplim/faithful/stop.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "output_registry.hpp"

namespace uplim {
namespace {

[[noreturn]] void default_stop_handler(int exit_status, std::string_view diagnostic) {
  if (!diagnostic.empty()) {
    std::string line(diagnostic);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  std::exit(exit_status);
}

std::atomic<StopHandler> installed_handler{nullptr};

// Set while outputs are flushed, so that a failure reported from inside the
// flush does not start another one.
thread_local bool flushing = false;

}  // namespace

StopHandler set_stop_handler(StopHandler handler) noexcept {
  return installed_handler.exchange(handler);
}

namespace {

[[noreturn]] void stop(int exit_status, std::string_view diagnostic, bool shown) {
  if (!flushing) {
    flushing = true;
    bool outputs_complete = records::detail::flush_all_outputs();
    bool stdout_complete = std::fflush(stdout) == 0;
    flushing = false;
    // A normal stop must not report success when lines were lost.
    if (exit_status == 0 && !(outputs_complete && stdout_complete)) {
      exit_status = failure_exit_status;
    }
  }
  StopHandler handler = installed_handler.load();
  if (handler != nullptr) handler(exit_status, diagnostic);
  default_stop_handler(exit_status, shown ? std::string_view() : diagnostic);
}

}  // namespace

void stop_program(int exit_status, std::string_view diagnostic) {
  stop(exit_status, diagnostic, false);
}

void stop_after_message(int exit_status, std::string_view message) {
  stop(exit_status, message, true);
}

}  // namespace uplim
