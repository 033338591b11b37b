// The envelope of the node values: over a stretch where the quantile sits on
// an atom of CMax (the level of n events in the whole range, concave in the
// mean), the chords between the raised nodes stay at or above the atom's
// curve; where the quantile moves linearly nothing is raised.
#include "thresholds/threshold_envelope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "thresholds/threshold_quantile.hpp"

namespace {

using namespace uplim::tablegen::thresholds;

// Nodes 0.1 apart from 12 with four sub-means in each interval.
QuantilePath path_of(double (*quantile)(double), std::size_t nodes) {
  QuantilePath p;
  for (std::size_t b = 0; b < nodes; ++b) {
    for (int j = 0; j < (b + 1 < nodes ? 5 : 1); ++j) {
      if (j == 0) p.nodes.push_back(p.means.size());
      const double mu = 12.0 + 0.1 * static_cast<double>(b) + 0.02 * j;
      p.means.push_back(mu);
      p.steps.push_back(round_up_to_grid(quantile(mu)));
    }
  }
  return p;
}

double on_atom(double mu) {
  return atom_level(7, mu);
}  // about 0.91 near 12
double linear(double mu) {
  return 0.95 + 0.001 * (mu - 12);
}

TEST(Envelope, ChordsStayAboveTheAtomsCurveAndLinearPathsKeepTheirNodes) {
  const QuantilePath atom = path_of(on_atom, 4);
  EnvelopeStats stats;
  const std::vector<std::int64_t> v = envelope_nodes(atom, 3, &stats);
  // The plain chord between the nodes' own quantiles falls below the curve.
  const double mid = 12.05;
  EXPECT_LT(0.5 * (grid_value(atom.steps[0]) + grid_value(atom.steps[5])), on_atom(mid));
  for (std::size_t b = 0; b < 3; ++b) {
    EXPECT_GE(v[b], atom.steps[atom.nodes[b]]);
    EXPECT_LE(v[b], atom.steps[atom.nodes[b]] + 5) << "raised far more than the curve needs";
    for (int i = 0; i <= 100; ++i) {
      const double s = i / 100.0, mu = 12.0 + 0.1 * (static_cast<double>(b) + s);
      const double chord = (1 - s) * grid_value(v[b]) + s * grid_value(v[b + 1]);
      ASSERT_GE(chord, on_atom(mu)) << "mu " << mu;
    }
  }
  EXPECT_GT(stats.raised_nodes, 0);

  const QuantilePath line = path_of(linear, 4);
  const std::vector<std::int64_t> w = envelope_nodes(line, 3);
  for (std::size_t b = 0; b < 4; ++b) EXPECT_EQ(w[b], line.steps[line.nodes[b]]) << b;
}

TEST(Envelope, LeastRaiseMeetsEveryRequirementAtTheLeastSum) {
  // A deficit of 2 steps in the middle of the chord: 2 at each end, or 4 at
  // one end; the least sum is 4 either way, the least larger raise 2 and 2.
  const Raise r = least_raise({{0.5, 2.0}});
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right, 2);
  // A deficit near the right end is met by the right node alone.
  const Raise right = least_raise({{0.9, 0.9}, {1.0, 1.0}});
  EXPECT_EQ(right.left, 0);
  EXPECT_EQ(right.right, 1);
  const Raise none = least_raise({{0.3, -1.0}});
  EXPECT_EQ(none.left + none.right, 0);
}

}  // namespace
