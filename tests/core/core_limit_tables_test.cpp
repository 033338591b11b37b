// tables_for: a limit computed on only the tables it names has every field
// of the limit computed on all seven, on both sides of where a table starts
// to be needed (the mean cut 54.5 for the bracket and the background, N = 55
// for the first estimate).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "uplim/core.hpp"

namespace {

const uplim::TableSet& tables_with(uplim::TableParts parts) {
  static std::map<uplim::TableParts, uplim::TableSet> loaded;
  auto at = loaded.find(parts);
  if (at == loaded.end()) {
    uplim::TableOptions options;
    options.parts = parts;
    at = loaded.emplace(parts, uplim::TableSet::load(UPLIM_DATA_DIR, options)).first;
  }
  return at->second;
}

void expect_same(const uplim::LimitResult& a, const uplim::LimitResult& b) {
  EXPECT_EQ(a.limit, b.limit);
  EXPECT_EQ(a.total_mean, b.total_mean);
  EXPECT_EQ(a.flags.iflag(), b.flags.iflag());
  EXPECT_EQ(a.m, b.m);
  EXPECT_EQ(a.interval_begin, b.interval_begin);
  EXPECT_EQ(a.interval_end, b.interval_end);
  EXPECT_EQ(a.lower_fraction, b.lower_fraction);
  EXPECT_EQ(a.upper_fraction, b.upper_fraction);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.cmax, b.cmax);
  EXPECT_EQ(a.threshold, b.threshold);
  EXPECT_EQ(a.further_roots, b.further_roots);
  EXPECT_EQ(a.evaluations, b.evaluations);
  EXPECT_EQ(a.first_estimate, b.first_estimate);
}

TEST(TablesFor, ALimitOnTheNamedTablesEqualsTheLimitOnAllOfThem) {
  std::mt19937_64 rng(20270101);
  std::uniform_real_distribution<double> uniform(0, 1);
  const uplim::TableSet& all = tables_with(uplim::TableParts::all);
  int without_large = 0, without_relation = 0;
  for (std::size_t n : {0, 1, 3, 10, 28, 29, 40, 54, 55, 70}) {
    for (double mub : {0.0, 1.5, 40.0, 54.4, 60.0}) {
      for (double cl : {0.8, 0.9, 0.995}) {
        for (double width : {0.0, 0.1}) {
          std::vector<double> signal(n), background(n);
          for (auto& x : signal) x = uniform(rng);
          std::sort(signal.begin(), signal.end());
          for (std::size_t i = 0; i < n; ++i) background[i] = std::sqrt(signal[i]);
          uplim::LimitRequest request;
          request.fractions = signal;
          request.cl = cl;
          request.min_width = width;
          request.background_mean = mub;
          if (mub != 0) request.background_fractions = background;
          const uplim::TableParts parts = uplim::tables_for(request);
          without_large += !uplim::has_part(parts, uplim::TableParts::large_mean_levels);
          without_relation += !uplim::has_part(parts, uplim::TableParts::deviation_relation);
          SCOPED_TRACE(::testing::Message()
                       << "N " << n << " mub " << mub << " CL " << cl << " width " << width);
          expect_same(upper_limit(tables_with(parts), request), upper_limit(all, request));
        }
      }
    }
  }
  // The cases that leave tables out are many, not a corner.
  EXPECT_GT(without_large, 100);
  EXPECT_GT(without_relation, 250);
}

TEST(TablesFor, AFewEventsWithoutBackgroundNeedNeitherTheRelationNorTheLargeMeanLevels) {
  const double events[] = {0.1, 0.2, 0.35, 0.4, 0.5, 0.55, 0.7, 0.8, 0.9, 0.95};
  uplim::LimitRequest request;
  request.fractions = events;
  EXPECT_EQ(uplim::tables_for(request), uplim::TableParts::thresholds | uplim::TableParts::levels |
                                            uplim::TableParts::fine_levels);
  // 55 events without background: the first estimate reads the relation, and
  // its bracket reaches above the cut.
  const std::vector<double> many(55, 0.5);
  request.fractions = many;
  EXPECT_EQ(uplim::tables_for(request), uplim::TableParts::all);
  // A background mean above the cut needs the large-mean levels, not the relation.
  request.fractions = events;
  request.background_mean = 60;
  request.background_fractions = events;
  EXPECT_EQ(uplim::tables_for(request), uplim::TableParts::thresholds | uplim::TableParts::levels |
                                            uplim::TableParts::fine_levels |
                                            uplim::TableParts::large_mean_levels);
}

}  // namespace
