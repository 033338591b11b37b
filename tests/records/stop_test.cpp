// The one way out: the default handler's exit status and diagnostic, and an
// installed handler that throws instead, called after every output is flushed.
#include "uplim/faithful/stop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "scratch_file.hpp"
#include "uplim/faithful/records.hpp"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

struct Stopped {
  int status;
  std::string diagnostic;
  std::string file_contents;  // of the watched file when the handler ran
};

std::string watched_path;

void throwing_handler(int status, std::string_view diagnostic) {
  std::ifstream in(watched_path, std::ios::binary);
  throw Stopped{status, std::string(diagnostic),
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

void returning_handler(int, std::string_view) {}

TEST(StopProgramDeathTest, DefaultHandlerWritesTheDiagnosticAndExits) {
  EXPECT_EXIT(uplim::stop_program(3, "CLtable.txt, line 4: bad"), ExitedWithCode(3),
              HasSubstr("CLtable.txt, line 4: bad\n"));
  // The stop messages are already on standard output: nothing on the error stream.
  EXPECT_EXIT(uplim::stop_program(0), ExitedWithCode(0), ::testing::IsEmpty());
}

TEST(StopProgramDeathTest, HandlerThatReturnsStillEndsTheProcess) {
  auto stop = [] {
    uplim::set_stop_handler(returning_handler);
    uplim::stop_program(5, "why");
  };
  EXPECT_EXIT(stop(), ExitedWithCode(5), HasSubstr("why"));
}

TEST(StopProgram, InstalledHandlerRunsAfterOutputsAreFlushed) {
  ScratchFile file("table");
  watched_path = file.path();
  EXPECT_EQ(uplim::set_stop_handler(throwing_handler), nullptr);
  uplim::records::TextOutput out = uplim::records::TextOutput::create(file.path());
  out.write_list({"buffered line"});
  try {
    uplim::stop_program(2, "diagnostic text");
    ADD_FAILURE() << "stop_program returned";
  } catch (const Stopped& stopped) {
    EXPECT_EQ(stopped.status, 2);
    EXPECT_EQ(stopped.diagnostic, "diagnostic text");
    EXPECT_EQ(stopped.file_contents, " buffered line\n");
  }
  // The read failures of the record layer come through the same handler.
  uplim::records::TextInput in = uplim::records::TextInput::from_text("ULinput", "x\n");
  double x = 0;
  try {
    in.read_list({x});
    ADD_FAILURE() << "read_list returned";
  } catch (const Stopped& stopped) {
    EXPECT_EQ(stopped.status, uplim::failure_exit_status);
    EXPECT_THAT(stopped.diagnostic, HasSubstr("ULinput, line 1, value 1: expected a number"));
  }
  EXPECT_EQ(uplim::set_stop_handler(nullptr), throwing_handler);
}

}  // namespace
