// Helpers of the solver tests: a stop handler that turns the end of the
// program into an exception, and fixture tables that give the objective a
// shape chosen by the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "table_fixtures.hpp"
#include "uplim/core/objective.hpp"
#include "uplim/faithful/stop.hpp"

namespace uplim::testing {

/// What stop_program was called with.
struct ProgramStopped {
  int exit_status;
  std::string diagnostic;
};

[[noreturn]] inline void throw_program_stopped(int exit_status, std::string_view diagnostic) {
  throw ProgramStopped{exit_status, std::string(diagnostic)};
}

/// Installs the throwing stop handler for the lifetime of the object.
class StopThrows {
 public:
  StopThrows() : previous_(set_stop_handler(&throw_program_stopped)) {}
  ~StopThrows() { set_stop_handler(previous_); }
  StopThrows(const StopThrows&) = delete;
  StopThrows& operator=(const StopThrows&) = delete;

 private:
  StopHandler previous_;
};

/// Runs `body`, which must end the program; returns how it ended and what it
/// wrote to standard output.
struct StopOutcome {
  bool stopped = false;
  int exit_status = -1;
  std::string diagnostic;
  std::string output;
};
inline StopOutcome run_until_stop(const std::function<void()>& body) {
  StopThrows handler;
  StopOutcome outcome;
  ::testing::internal::CaptureStdout();
  try {
    body();
  } catch (const ProgramStopped& stop) {
    outcome.stopped = true;
    outcome.exit_status = stop.exit_status;
    outcome.diagnostic = stop.diagnostic;
  }
  outcome.output = ::testing::internal::GetCapturedStdout();
  return outcome;
}

/// The level of every interval, for means from 1 to 12 (below the top of the
/// fine level table's grid): the fine table carries no nodes, so ConfLevNew
/// answers with its second level, which is set to this value.
constexpr double kFlatLevel = 0.95;
/// That level as the table routine holds it (read in single precision).
inline double flat_level_as_held() {
  return static_cast<double>(static_cast<float>(kFlatLevel));
}

/// Tables for which fup(mu) = kFlatLevel - threshold(mu) for means from 1 to
/// 12 at CL = 0.9: every interval has the flat level, and the fine threshold
/// table holds threshold(mu) at every CL point (rows 0.0125 apart, linear in
/// between). The other tables keep their defaults.
inline TableSet flat_level_tables(std::function<double(double mu)> threshold) {
  TableSet tables;
  std::vector<double> levels{0.01, kFlatLevel};
  for (int k = 3; k <= 44; ++k) levels.push_back(0.951 + 0.001 * (k - 3));
  tables.cltablenew.levels = levels;
  tables.cltablenew.count = [](int, int, double) { return 0; };
  tables.cmaxflownew.value = [threshold](int, double mu) { return threshold(mu); };
  return tables;
}

/// A piecewise-linear function through the points (mu, value), constant
/// beyond the first and the last.
inline std::function<double(double)> piecewise_linear(
    std::vector<std::pair<double, double>> knots) {
  return [knots](double mu) {
    if (mu <= knots.front().first) return knots.front().second;
    for (std::size_t j = 1; j < knots.size(); ++j) {
      if (mu <= knots[j].first) {
        const auto [m0, v0] = knots[j - 1];
        const auto [m1, v1] = knots[j];
        return v0 + (v1 - v0) * (mu - m0) / (m1 - m0);
      }
    }
    return knots.back().second;
  };
}

/// The core's limit where it lies above UpperLim's (a larger sign change
/// that the core's walk found below the mean cut): the objective, evaluated
/// independently, is <= 0 somewhere in the step below the core's total mean
/// and above UpperLim's.
inline void expect_a_larger_sign_change(const Objective& objective, double faithful_total,
                                        double core_total) {
  EXPECT_GT(core_total, faithful_total);
  EXPECT_LE(core_total, 54.5);
  bool below = false;
  for (double mu = core_total; mu > std::max(faithful_total, core_total - 0.0201) && !below;
       mu -= 1e-5) {
    below = objective(mu).value <= 0;
  }
  EXPECT_TRUE(below) << "no mean at which the objective is <= 0 below " << core_total;
}

}  // namespace uplim::testing
