// Reads limit requests from standard input, one a line:
//     cl min_width background_mean n f_1 .. f_n [b_1 .. b_n]
// (the background fractions only when background_mean != 0), computes each
// with uplim::upper_limit on the tables of the folder given as the argument,
// and prints one line per request with every field of the result, doubles as
// hexadecimal floating-point so that the comparison is exact:
//     limit total_mean iflag m begin end lower upper width cmax threshold
//     evaluations first_estimate k root_1 .. root_k
// An invalid request prints "error <message>".
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "uplim/core.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: uplim_python_reference TABLE_FOLDER < requests\n");
    return 2;
  }
  const uplim::TableSet tables = uplim::TableSet::load(argv[1]);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    uplim::LimitRequest request;
    std::size_t n = 0;
    if (!(in >> request.cl >> request.min_width >> request.background_mean >> n)) continue;
    std::vector<double> f(n), b;
    for (double& v : f) in >> v;
    if (request.background_mean != 0) {
      b.resize(n);
      for (double& v : b) in >> v;
    }
    request.fractions = f;
    request.background_fractions = b;
    try {
      const uplim::LimitResult r = uplim::upper_limit(tables, request);
      std::printf("%a %a %lld %lld %lld %lld %a %a %a %a %a %lld %d %zu", r.limit, r.total_mean,
                  static_cast<long long>(r.flags.iflag()), static_cast<long long>(r.m),
                  static_cast<long long>(r.interval_begin), static_cast<long long>(r.interval_end),
                  r.lower_fraction, r.upper_fraction, r.width, r.cmax, r.threshold,
                  static_cast<long long>(r.evaluations), r.first_estimate ? 1 : 0,
                  r.further_roots.size());
      for (double root : r.further_roots) std::printf(" %a", root);
      std::printf("\n");
    } catch (const std::exception& e) {
      std::printf("error %s\n", e.what());
    }
  }
  return 0;
}
