// An outside program built against the installed package: it includes the
// public headers and writes a result line through the installed library.
#include <cstdio>
#include <string>

#include "uplim/uplim.hpp"

int main() {
  const uplim::records::Format line("(D12.3,X,F7.3,2I4,F8.3)");
  std::string text = uplim::records::format_record(line, {4.61, 10.0, 0, 1, 3.89});
  std::fputs(text.c_str(), stdout);
  if (text != "   0.461D+01  10.000   0   1   3.890\n") {
    std::fputs("unexpected line from the installed library\n", stderr);
    return 1;
  }
  return 0;
}
