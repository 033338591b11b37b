// The options of the coverage study (uplim-coverage and uplim coverage).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace uplim::coverage {

/// The three kinds of experiment.
enum class ExperimentKind {
  signal,              // signal events only
  known_background,    // plus background events of mean mub, given to UpperLim with their shape
  unknown_background,  // plus background events of mean mub, not given to UpperLim
};
std::string to_string(ExperimentKind kind);

struct CoverageOptions {
  std::vector<double> cls{0.9};
  std::vector<std::int64_t> ifs{1};
  std::vector<double> means;            // true signal means
  std::uint64_t experiments = 10000;    // per mean up to large_from
  std::uint64_t experiments_large = 0;  // per mean above large_from (0: as experiments)
  double large_from = 100;
  std::uint64_t seed = 1;
  unsigned workers = 0;  // threads; 0: one per core
  ExperimentKind kind = ExperimentKind::signal;
  double mub = 0;                  // background mean of the background kinds
  std::string tables;              // folder with the seven table files
  bool allow_preliminary = false;  // accept tables of a quick or scaled-down run
  std::string csv;                 // CSV output file, if any
  bool progress = true;

  // Shard shard_k of shard_n (none when shard_n is 0): its tasks' results go
  // to the shard file `output`, for uplim merge.
  std::size_t shard_k = 0;
  std::size_t shard_n = 0;
  std::string output;

  // The agreement of the first estimate with the root search.
  bool first_estimate_check = false;
  std::vector<std::int64_t> events;  // event counts N
  std::uint64_t replicates = 10;     // event sets per N up to 10^4 (fewer above)

  /// Experiments at true mean mu.
  std::uint64_t experiments_at(double mu) const {
    return mu > large_from && experiments_large > 0 ? experiments_large : experiments;
  }
};

/// Adds the study's options to `app`, each read into `o` as it is parsed: a
/// bad value throws std::invalid_argument with a message that names the
/// option and what was expected.
///
///     CLI::App app{"coverage"};
///     CoverageOptions o;
///     add_options(app, o);
///     app.parse(argc, argv);
///     check_options(o);
void add_options(CLI::App& app, CoverageOptions& o);

/// The rules between options (a shard needs its file, a background kind its
/// mean, ...); throws std::invalid_argument naming the option.
void check_options(const CoverageOptions& o);

/// Parses argv[1..argc-1] with add_options and check_options. Bad input
/// throws std::invalid_argument with a message that names the option and
/// what was expected.
CoverageOptions parse_options(int argc, const char* const* argv);

}  // namespace uplim::coverage
