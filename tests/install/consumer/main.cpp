// An outside program built against the installed package: it includes the
// public headers (the faithful layer's through its older path uplim/uplim.hpp,
// which must keep compiling), writes a result line through the installed
// library, and computes a limit with the installed tables, found without a
// table file in its working folder and without configuration.
#include <cstdio>
#include <filesystem>
#include <string>

#include "uplim/core.hpp"
#include "uplim/uplim.hpp"

int main() {
  const uplim::records::Format line("(D12.3,X,F7.3,2I4,F8.3)");
  std::string text = uplim::records::format_record(line, {4.61, 10.0, 0, 1, 3.89});
  std::fputs(text.c_str(), stdout);
  if (text != "   0.461D+01  10.000   0   1   3.890\n") {
    std::fputs("unexpected line from the installed library\n", stderr);
    return 1;
  }
  if (std::filesystem::exists("CMaxf.txt")) {
    std::fputs("the working folder holds a table file\n", stderr);
    return 1;
  }
  try {
    const auto tables = uplim::TableSet::load_default();
    const double events[] = {0.3};
    uplim::LimitRequest request;
    request.fractions = events;
    const uplim::LimitResult r = uplim::upper_limit(tables, request);
    std::printf("tables %s (%s): one event at 0.3, limit %.6f, Iflag %lld\n",
                tables.folder().string().c_str(), tables.manifest().profile.c_str(), r.limit,
                static_cast<long long>(r.flags.iflag()));
    // Near the zero-event limit ln 10 and below the bracket's top 10.
    if (!(r.limit > 2.3 && r.limit < 10) || r.flags.iflag() != 0) return 1;
    if (tables.folder() != std::filesystem::path(UPLIM_EXPECTED_TABLES)) {
      std::fputs("the tables did not come from the expected folder\n", stderr);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
