// Runs a piece of code and returns what it wrote to standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "uplim/faithful/records.hpp"

template <class Code>
std::string captured_stdout(Code&& code) {
  testing::internal::CaptureStdout();
  std::forward<Code>(code)();
  uplim::records::TextOutput::standard_output().flush();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}
