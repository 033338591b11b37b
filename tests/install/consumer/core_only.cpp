// An outside program of the core alone (uplim::core): it computes a limit
// with the installed tables. The package test then lists its symbols to show
// that none of the faithful layer's process-wide storage came with it.
#include <cstdio>
#include <exception>

#include "uplim/core.hpp"

int main() {
  try {
    const auto tables = uplim::TableSet::load_default();
    const double events[] = {0.2, 0.7};
    uplim::LimitRequest request;
    request.fractions = events;
    request.cl = 0.95;
    const uplim::LimitResult r = uplim::upper_limit(tables, request);
    std::printf("core alone: two events at 0.2 and 0.7, limit %.6f, Iflag %lld\n", r.limit,
                static_cast<long long>(r.flags.iflag()));
    // Above the zero-event limit ln 20 and below the bracket's top.
    if (!(r.limit > 3 && r.limit < 20) || r.flags.iflag() != 0) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
