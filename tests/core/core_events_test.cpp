// The order in which the command line and Python hand events to the core:
// increasing signal fraction, ties by background fraction, input order kept
// among events equal in both.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "uplim/core/errors.hpp"
#include "uplim/core/events.hpp"

namespace uplim {
namespace {

TEST(OrderEvents, SignalFirstTiesByBackgroundAndTheFirstFallingBackground) {
  struct Case {
    std::vector<double> f, g;
    std::vector<std::size_t> order;
    bool was_ordered;
    std::size_t falls;
  };
  const Case cases[] = {
      {{}, {}, {}, true, 0},
      {{0.3, 0.1, 0.2}, {}, {1, 2, 0}, false, 0},
      {{0.5, 0.5, 0.9}, {}, {0, 1, 2}, true, 0},                // ties without background: as given
      {{0.9, 0.5, 0.5}, {0.9, 0.6, 0.4}, {2, 1, 0}, false, 0},  // the tie goes by background
      {{0.5, 0.5, 0.9}, {0.6, 0.4, 0.9}, {1, 0, 2}, false, 0},  // signal in order, the tie not
      {{0.5, 0.5}, {0.4, 0.4}, {0, 1}, true, 0},                // equal in both: as given
      {{0.1, 0.2, 0.3}, {0.5, 0.2, 0.9}, {0, 1, 2}, true, 2},   // not of one observable
      {{0.8, 0.5, 0.9}, {0.3, 0.6, 0.9}, {1, 0, 2}, false, 2},
  };
  for (const Case& c : cases) {
    const OrderedEvents e = order_events(c.f, c.g);
    EXPECT_EQ(e.order, c.order);
    EXPECT_EQ(e.was_ordered, c.was_ordered);
    EXPECT_EQ(e.background_falls, c.falls);
    ASSERT_EQ(e.fractions.size(), c.f.size());
    ASSERT_EQ(e.background_fractions.size(), c.g.size());
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(e.fractions[i], c.f[c.order[i]]);
      if (!c.g.empty()) {
        EXPECT_EQ(e.background_fractions[i], c.g[c.order[i]]);
      }
    }
  }
}

TEST(OrderEvents, RefusesWhatCannotBeOrdered) {
  const std::vector<double> f = {0.2, std::nan(""), 0.1}, ok = {0.1, 0.2, 0.3};
  try {
    order_events(f, {});
    ADD_FAILURE() << "a NaN was ordered";
  } catch (const InvalidEvents& e) {
    EXPECT_EQ(e.which(), InvalidEvents::Which::signal);
    EXPECT_EQ(e.index(), 2);
  }
  const std::vector<double> g = {0.1, 1.5, 0.3};
  try {
    order_events(ok, g);
    ADD_FAILURE() << "a background fraction of 1.5 was ordered";
  } catch (const InvalidEvents& e) {
    EXPECT_EQ(e.which(), InvalidEvents::Which::background);
    EXPECT_EQ(e.index(), 2);
    EXPECT_EQ(e.value(), 1.5);
  }
  EXPECT_THROW(order_events(ok, std::vector<double>{0.1}), InvalidArgument);
}

}  // namespace
}  // namespace uplim
