// Runs code that is expected to end the program, and captures what it wrote
// to standard output and the exit status it asked for, without ending the
// test process (a stop handler that throws).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "uplim/faithful/stop.hpp"

namespace uplim::testing {

struct Stopped {
  int exit_status;
  std::string diagnostic;
};

struct StopResult {
  bool stopped = false;
  int exit_status = -1;
  std::string diagnostic;
  std::string standard_output;
};

template <class F>
StopResult run_until_stop(F&& f) {
  StopResult result;
  StopHandler previous = set_stop_handler([](int status, std::string_view why) {
    throw Stopped{status, std::string(why)};
  });
  ::testing::internal::CaptureStdout();
  try {
    f();
  } catch (const Stopped& s) {
    result.stopped = true;
    result.exit_status = s.exit_status;
    result.diagnostic = s.diagnostic;
  }
  result.standard_output = ::testing::internal::GetCapturedStdout();
  set_stop_handler(previous);
  return result;
}

}  // namespace uplim::testing
