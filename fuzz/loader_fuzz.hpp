// One table loader under the fuzzer: the input is the file's text; the
// routine's first flag is set so that its next call loads it. A load either
// refuses the file with a diagnostic or leaves a table whose lookups give
// numbers, never NaN.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "fuzz_support.hpp"
#include "table_fixtures.hpp"
#include "uplim/faithful/table_storage.hpp"
#include "uplim/faithful/tables.hpp"

namespace uplim::fuzz {

/// Runs `body` (which loads and looks up); a stop must carry its message.
template <class Body>
void run_loader(const char* file, const std::uint8_t* data, std::size_t size, Body body) {
  write_file(file, data, size);
  const std::size_t before = standard_output_mark();
  try {
    body();
  } catch (const Stopped& s) {
    require_message(s, before, file);
  }
}

inline void require_number(double v, const std::string& what) {
  require(!std::isnan(v), what + " is NaN after a load that was accepted");
}

/// A small valid CMaxf.txt (two CL points, one column), read before
/// CMaxfLow.txt and CMaxflowNew.txt.
inline void write_small_cmaxf() {
  testing::CMaxfFile cmaxf;
  cmaxf.ncl = 2;
  cmaxf.nif = 1;
  cmaxf.write();
}

/// Makes the next CMaxinf call load CMaxf.txt and, as chosen, CMaxfLow.txt
/// and CMaxflowNew.txt.
inline void reload_thresholds(bool low, bool fine) {
  cmaxinf_switches.first = true;
  cmaxinf_switches.usetable2 = low;
  cmaxinf_switches.usetable3 = fine;
}

/// CMaxinf(cl, 1, mu) at each pair: a number, and with `at_least_cl` not
/// below the confidence level.
inline void require_thresholds(std::initializer_list<double> cls, std::initializer_list<double> mus,
                               bool at_least_cl) {
  for (double cl : cls) {
    for (double mu : mus) {
      const double t = CMaxinf(cl, 1, mu);
      require_number(t, "CMaxinf(" + std::to_string(cl) + ", 1, " + std::to_string(mu) + ")");
      if (at_least_cl) require(t >= cl, "CMaxinf below CL");
    }
  }
}

/// A level routine (ConfLev, ConfLevNew) at each count m and mean mu, at x =
/// share * mu for shares across (0, 1): a level in [0, 1] with status 0 or 1.
template <class Level>
void require_levels(const char* routine, std::initializer_list<std::int64_t> ms,
                    std::initializer_list<double> mus, Level level) {
  for (std::int64_t m : ms) {
    for (double mu : mus) {
      for (double share : {0.01, 0.3, 0.8, 0.99995}) {
        std::int64_t status = -1;
        const double c = level(m, share * mu, mu, status);
        require_number(c, routine);
        require(c >= 0 && c <= 1 && status >= 0 && status <= 1,
                std::string(routine) + " gives a level outside [0, 1] or a bad status");
      }
    }
  }
}

/// A lookup of two arguments with a status (y_vs_CLf, Cinf) at each pair: a
/// number and a status from 0 to `last_status`.
template <class Lookup>
void require_lookups(const char* routine, std::initializer_list<double> as,
                     std::initializer_list<double> bs, std::int64_t last_status, Lookup lookup) {
  for (double a : as) {
    for (double b : bs) {
      std::int64_t status = -1;
      const double v = lookup(a, b, status);
      require_number(v, routine);
      require(status >= 0 && status <= last_status,
              std::string(routine) + " status out of its list");
    }
  }
}

}  // namespace uplim::fuzz
