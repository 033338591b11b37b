// The widths kernels against the plain loops they replace, bit for bit, for
// every m, on a table of event shapes: the ordered shapes on which the bounds
// skip most start positions, and the inputs on which a bound does not hold
// (out of order, NaN, infinities, background shares outside [0, 1]).
#include "uplim/interval_widths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double plain_widest(const std::vector<double>& x, std::int64_t n, std::int64_t m) {
  double f = 0;
  for (std::int64_t i = 0; i <= n - m; ++i) {
    const double w = x[i + m + 1] - x[i];
    if (w > f) f = w;
  }
  return f;
}

double plain_widest_mixed(const std::vector<double>& sig, const std::vector<double>& bkg, double s,
                          std::int64_t n, std::int64_t m) {
  double f = 0;
  for (std::int64_t i = 0; i <= n - m; ++i) {
    const double b = (bkg[i + m + 1] - bkg[i]) * s;
    const double g = (1 - s) * (sig[i + m + 1] - sig[i]);
    const double w = b + g;
    if (w > f) f = w;
  }
  return f;
}

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Events x[0..n+1] with the ends 0 and 1, sorted unless the shape says not.
using Shape = std::function<void(std::vector<double>& x, std::mt19937_64& rng)>;
struct NamedShape {
  const char* name;
  Shape fill;  // fills x[1..n]
  bool sort = true;
};

std::vector<NamedShape> shapes() {
  auto uniform = [](std::vector<double>& x, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    for (std::size_t i = 1; i + 1 < x.size(); ++i) x[i] = u(rng);
  };
  return {
      {"uniform", uniform},
      {"clustered",
       [](std::vector<double>& x, std::mt19937_64& rng) {
         std::uniform_real_distribution<double> u(0, 1);
         std::normal_distribution<double> spread(0, 0.002);
         const double centre[] = {0.1, 0.15, 0.6, 0.93};
         for (std::size_t i = 1; i + 1 < x.size(); ++i) {
           x[i] = std::clamp(centre[rng() % 4] + spread(rng), 0.0, 1.0);
         }
       }},
      {"tied at 0, 1 and between",
       [](std::vector<double>& x, std::mt19937_64& rng) {
         const double value[] = {0, 0, 0.25, 0.5, 0.5, 0.75, 1, 1};
         for (std::size_t i = 1; i + 1 < x.size(); ++i) x[i] = value[rng() % 8];
       }},
      {"dense plus sparse",
       [](std::vector<double>& x, std::mt19937_64& rng) {
         std::uniform_real_distribution<double> u(0, 1), dense(0.4, 0.41);
         for (std::size_t i = 1; i + 1 < x.size(); ++i) x[i] = (i % 3 == 0) ? u(rng) : dense(rng);
       }},
      {"equally spaced",
       [](std::vector<double>& x, std::mt19937_64&) {
         const double n = static_cast<double>(x.size() - 2);
         for (std::size_t i = 1; i + 1 < x.size(); ++i) x[i] = static_cast<double>(i) / (n + 1);
       }},
      {"signed zeros first",
       [uniform](std::vector<double>& x, std::mt19937_64& rng) {
         uniform(x, rng);
         for (std::size_t i = 1; i + 1 < x.size() && i < 6; ++i) x[i] = (i % 2) ? -0.0 : 0.0;
         x[0] = -0.0;
       }},
      {"infinite ends",
       [uniform](std::vector<double>& x, std::mt19937_64& rng) {
         uniform(x, rng);
         x[0] = -kInf;
         x.back() = kInf;
       }},
      {"out of order", uniform, false},
      {"NaN among ordered events",
       [uniform](std::vector<double>& x, std::mt19937_64& rng) {
         uniform(x, rng);
         std::sort(x.begin() + 1, x.end() - 1);
         if (x.size() > 2) x[1 + rng() % (x.size() - 2)] = kNaN;
       },
       false},
      {"one event out of order",
       [uniform](std::vector<double>& x, std::mt19937_64& rng) {
         uniform(x, rng);
         std::sort(x.begin() + 1, x.end() - 1);
         // A far outlier makes a large negative difference and, with its
         // neighbours, a width no bound of ordered events would allow.
         if (x.size() > 4) x[x.size() / 2] = 0.999;
       },
       false},
  };
}

std::vector<double> events(const NamedShape& shape, std::int64_t n, std::mt19937_64& rng) {
  std::vector<double> x(n + 2);
  x[0] = 0;
  x[n + 1] = 1;
  shape.fill(x, rng);
  if (shape.sort) {
    // Keep the ends where the shape put them.
    std::sort(x.begin() + 1, x.end() - 1);
  }
  return x;
}

// Every N up to 70, then sizes around the slots of the kernel that takes
// every difference (128) and its batches of eight m.
std::vector<std::int64_t> sizes() {
  std::vector<std::int64_t> n;
  for (std::int64_t k = 0; k <= 70; ++k) n.push_back(k);
  for (std::int64_t k : {127, 128, 129, 255, 256, 257, 300, 517}) n.push_back(k);
  return n;
}

TEST(IntervalWidths, AllWidthsMatchThePlainLoopOnEveryShape) {
  std::mt19937_64 rng(12345);
  for (const NamedShape& shape : shapes()) {
    for (std::int64_t n : sizes()) {
      const std::vector<double> x = events(shape, n, rng);
      std::vector<double> f(n + 1);
      uplim::interval_widths(x.data(), n, f.data());
      for (std::int64_t m = 0; m <= n; ++m) {
        const double expected = plain_widest(x, n, m);
        ASSERT_EQ(bits(f[m]), bits(expected)) << shape.name << ", n " << n << ", m " << m;
        if (m % 7 == 0) {
          ASSERT_EQ(bits(uplim::widest_interval(x.data(), n, m)), bits(expected))
              << shape.name << ", n " << n << ", m " << m;
        }
      }
    }
  }
}

const double kShares[] = {0.3, 0.0, -0.0, 1.0, 1e-300, 0.9999999999999999, -0.5, 1.5, kNaN, kInf};

TEST(MixedIntervalWidths, MatchThePlainLoopOnEveryShapeAndShare) {
  std::mt19937_64 rng(777);
  const std::vector<NamedShape> all = shapes();
  for (std::size_t k = 0; k < all.size(); ++k) {
    const NamedShape& signal_shape = all[k];
    const NamedShape& background_shape = all[(k + 2) % 7];
    for (std::int64_t n : sizes()) {
      if (n > 70 && n % 2 == 0) continue;  // the odd large sizes are enough here
      const std::vector<double> sig = events(signal_shape, n, rng);
      const std::vector<double> bkg = events(background_shape, n, rng);
      uplim::MixedWidthsWorkspace ws;
      ws.bind(sig.data(), bkg.data(), n);
      // The workspace remembers the winners of one share for the next.
      for (double s : kShares) {
        for (std::int64_t m = 0; m <= n; ++m) {
          const double expected = plain_widest_mixed(sig, bkg, s, n, m);
          ASSERT_EQ(bits(uplim::widest_mixed_interval(sig.data(), bkg.data(), s, n, m, ws)),
                    bits(expected))
              << signal_shape.name << ", n " << n << ", m " << m << ", s " << s;
          if (m % 7 == 0) {
            ASSERT_EQ(bits(uplim::widest_mixed_interval(sig.data(), bkg.data(), s, n, m)),
                      bits(expected))
                << signal_shape.name << ", n " << n << ", m " << m << ", s " << s;
          }
        }
      }
    }
  }
}

// Sets above 4096 events, where the bounds are used, reach the coarse blocks
// (up to 16384 start positions), the chunks of m and the switches between
// skipping and taking every difference. The smallest is compared at every m,
// the larger ones at a sample of m.
TEST(IntervalWidths, LargeSetsMatchThePlainLoop) {
  std::mt19937_64 rng(99);
  const std::vector<NamedShape> all = shapes();
  for (const std::int64_t n : {4200, 9000, 70001}) {
    // The five shapes of the benchmarks, and at the smallest size also signed
    // zeros, infinite ends (bounds that are infinite) and the inputs out of
    // order, which must be detected.
    for (std::size_t k = 0; k < all.size(); ++k) {
      if ((n == 70001 && k != 0) || (n > 5000 && k >= 5)) continue;
      const bool every_m = n < 5000;
      auto compared = [&](std::int64_t m) {
        return every_m || m < 40 || m % 997 == 0 || m + 40 > n;
      };
      const std::vector<double> x = events(all[k], n, rng);
      std::vector<double> f(n + 1);
      uplim::interval_widths(x.data(), n, f.data());
      for (std::int64_t m = 0; m <= n; ++m) {
        if (!compared(m)) continue;
        ASSERT_EQ(bits(f[m]), bits(plain_widest(x, n, m)))
            << all[k].name << ", n " << n << ", m " << m;
      }

      if (n > 10000) continue;  // the largest reaches the coarsest blocks; plain widths suffice
      const std::vector<double> bkg = events(all[(k + 1) % 5], n, rng);
      uplim::MixedWidthsWorkspace ws;
      ws.bind(x.data(), bkg.data(), n);
      for (double s : {0.2, 0.7}) {
        for (std::int64_t m = 0; m <= n; ++m) {
          const double w = uplim::widest_mixed_interval(x.data(), bkg.data(), s, n, m, ws);
          if (!compared(m)) continue;
          ASSERT_EQ(bits(w), bits(plain_widest_mixed(x, bkg, s, n, m)))
              << all[k].name << ", n " << n << ", m " << m << ", s " << s;
        }
      }
    }
  }
}

// Every m of sets where chunks of m are searched over lists of tiles, and the
// widths of each inner chunk are taken together over its tiles, eight m at a
// time: the four ordered shapes, and events in [0, 0.5], whose widest
// intervals reach the end of the range, so that the listed tiles include the
// last ones, which hold fewer starts for the larger m of an inner chunk. The
// mixed widths run twice over m on one workspace, as the search does at two
// trial means.
TEST(IntervalWidths, ChunksOfMMatchThePlainLoopAtEveryM) {
  std::mt19937_64 rng(17);
  std::vector<NamedShape> table = shapes();
  table.resize(4);
  table.push_back({"in the lower half", [](std::vector<double>& x, std::mt19937_64& r) {
                     std::uniform_real_distribution<double> u(0, 0.5);
                     for (std::size_t i = 1; i + 1 < x.size(); ++i) x[i] = u(r);
                   }});
  const std::int64_t n = 9000;
  for (std::size_t k = 0; k < table.size(); ++k) {
    const std::vector<double> x = events(table[k], n, rng);
    std::vector<double> f(n + 1);
    uplim::interval_widths(x.data(), n, f.data());
    for (std::int64_t m = 0; m <= n; ++m) {
      ASSERT_EQ(bits(f[m]), bits(plain_widest(x, n, m))) << table[k].name << ", m " << m;
    }
    const std::vector<double> bkg = events(table[(k + 1) % table.size()], n, rng);
    uplim::MixedWidthsWorkspace ws;
    ws.bind(x.data(), bkg.data(), n);
    for (double s : {0.3, 0.31}) {
      for (std::int64_t m = 0; m <= n; ++m) {
        ASSERT_EQ(bits(uplim::widest_mixed_interval(x.data(), bkg.data(), s, n, m, ws)),
                  bits(plain_widest_mixed(x, bkg, s, n, m)))
            << table[k].name << ", m " << m << ", s " << s;
      }
    }
  }
}

// Random sets pieced together from segments of the shapes that stress the
// lists of a chunk of m and their subtiles: runs of ties, equally spaced
// stretches, narrow clusters, events at 0 and at 1, all squeezed towards one
// end of the range (the widest intervals at the other), with sizes around
// multiples of the blocks. Every m, plain and mixed, against the plain loops.
TEST(IntervalWidths, PiecedTogetherSetsMatchThePlainLoopAtEveryM) {
  std::mt19937_64 rng(2027);
  std::uniform_real_distribution<double> u(0, 1);
  auto pieced = [&](std::int64_t n) {
    std::vector<double> x(n + 2);
    std::int64_t i = 1;
    while (i <= n) {
      const std::int64_t length = std::min<std::int64_t>(n + 1 - i, 1 + rng() % 700);
      const double at = u(rng), width = 0.05 * u(rng);
      const auto kind = rng() % 6;
      for (std::int64_t j = 0; j < length; ++j, ++i) {
        switch (kind) {
          case 0:  // ties
            x[i] = at;
            break;
          case 1:  // equally spaced
            x[i] = at + width * static_cast<double>(j) / static_cast<double>(length);
            break;
          case 2:  // a narrow cluster
            x[i] = at + 1e-6 * u(rng);
            break;
          case 3:  // at the ends
            x[i] = (rng() % 2) ? 0.0 : 1.0;
            break;
          default:
            x[i] = u(rng);
            break;
        }
        x[i] = std::min(x[i], 1.0);
      }
    }
    std::sort(x.begin() + 1, x.end() - 1);
    // Squeezed towards one end, so that the widest intervals of small m lie
    // at the other, in the first or the last blocks of start positions.
    const double squeeze = 0.3 + 0.6 * u(rng);
    const bool low = rng() % 2;
    for (std::int64_t j = 1; j <= n; ++j) x[j] = low ? squeeze * x[j] : 1 - squeeze * (1 - x[j]);
    x[n + 1] = 1;
    return x;
  };
  for (const std::int64_t n : {4095, 4099, 6143, 8192, 12289, 5000, 7001}) {
    const std::vector<double> x = pieced(n), bkg = pieced(n);
    std::vector<double> f(n + 1);
    uplim::interval_widths(x.data(), n, f.data());
    for (std::int64_t m = 0; m <= n; ++m) {
      ASSERT_EQ(bits(f[m]), bits(plain_widest(x, n, m))) << "n " << n << ", m " << m;
    }
    if (n > 9000) continue;
    uplim::MixedWidthsWorkspace ws;
    ws.bind(x.data(), bkg.data(), n);
    for (double s : {0.25, 0.9}) {
      for (std::int64_t m = 0; m <= n; ++m) {
        ASSERT_EQ(bits(uplim::widest_mixed_interval(x.data(), bkg.data(), s, n, m, ws)),
                  bits(plain_widest_mixed(x, bkg, s, n, m)))
            << "n " << n << ", m " << m << ", s " << s;
      }
    }
  }
}

// Events in [0, 0.5]: the widest interval of m = 0 is the last one, reaching
// the end of the range, in the last block of start positions, whose bound
// reaches past the last position. With a share of 0 or 1 that bound is a NaN
// (a factor 0 times +inf), which must not let the block be skipped.
// Split over threads, in blocks of m that each start a sequence afresh, the
// widths are those of one thread at every m, on every shape (the unordered
// ones take every difference) and, mixed, at two shares in turn on the same
// workspaces.
TEST(IntervalWidths, OnThreadsTheBitsOfOneThread) {
  std::mt19937_64 rng(5);
  const std::vector<NamedShape> all = shapes();
  for (const std::int64_t n : {9000, 20001}) {
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (n > 10000 && k != 0 && k != 4) continue;  // uniform and equally spaced
      const std::vector<double> x = events(all[k], n, rng);
      std::vector<double> one(n + 1), many(n + 1);
      uplim::interval_widths(x.data(), n, one.data());
      for (unsigned threads : {3u, 7u}) {
        uplim::interval_widths(x.data(), n, many.data(), threads);
        for (std::int64_t m = 0; m <= n; ++m) {
          ASSERT_EQ(bits(many[m]), bits(one[m]))
              << all[k].name << ", n " << n << ", m " << m << ", " << threads << " threads";
        }
      }
      const std::vector<double> bkg = events(all[(k + 1) % 5], n, rng);
      uplim::MixedWidthsWorkspace ws;
      ws.bind(x.data(), bkg.data(), n);
      std::vector<uplim::MixedWidthsWorkspace> workspaces(4);
      for (double share : {0.3, 0.8}) {
        // Each m handed to `each` once, on the thread that found it, with its width.
        std::vector<double> seen(n + 1, -1);
        uplim::mixed_interval_widths(x.data(), bkg.data(), share, n, many.data(), workspaces,
                                     [&](std::int64_t m, double fm) { seen[m] = fm; });
        ASSERT_EQ(seen, many) << all[k].name << ", share " << share;
        for (std::int64_t m = 0; m <= n; ++m) {
          ASSERT_EQ(bits(many[m]),
                    bits(uplim::widest_mixed_interval(x.data(), bkg.data(), share, n, m, ws)))
              << all[k].name << ", n " << n << ", m " << m << ", share " << share;
        }
      }
    }
  }
}

TEST(MixedIntervalWidths, WidestIntervalInTheLastBlockWithSharesZeroAndOne) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0, 0.5);
  const std::int64_t n = 4200;
  std::vector<double> sig(n + 2), bkg(n + 2);
  for (std::int64_t i = 1; i <= n; ++i) {
    sig[i] = u(rng);
    bkg[i] = u(rng);
  }
  std::sort(sig.begin() + 1, sig.end() - 1);
  std::sort(bkg.begin() + 1, bkg.end() - 1);
  sig[n + 1] = bkg[n + 1] = 1;
  for (double s : {0.0, 1.0}) {
    uplim::MixedWidthsWorkspace ws;
    ws.bind(sig.data(), bkg.data(), n);
    for (std::int64_t m = 0; m <= 200; ++m) {
      ASSERT_EQ(bits(uplim::widest_mixed_interval(sig.data(), bkg.data(), s, n, m, ws)),
                bits(plain_widest_mixed(sig, bkg, s, n, m)))
          << "m " << m << ", s " << s;
    }
  }
}

TEST(MixedWidthsWorkspace, FollowsWhatItIsBoundTo) {
  std::mt19937_64 rng(5);
  const std::vector<NamedShape> all = shapes();
  const std::int64_t n = 4500;
  std::vector<double> sig = events(all[0], n, rng);
  std::vector<double> bkg = events(all[1], n, rng);
  const std::vector<double> other = events(all[3], n, rng);
  uplim::MixedWidthsWorkspace ws;
  ws.bind(sig.data(), bkg.data(), n);
  auto check_all = [&](const std::vector<double>& g, const std::vector<double>& b,
                       const std::string& what) {
    for (std::int64_t m = n; m >= 0; --m) {  // out of turn: no previous m to start from
      ASSERT_EQ(bits(uplim::widest_mixed_interval(g.data(), b.data(), 0.4, n, m, ws)),
                bits(plain_widest_mixed(g, b, 0.4, n, m)))
          << what << ", m " << m;
    }
  };
  check_all(sig, bkg, "bound events");
  // Other events than the bound ones: every difference is taken.
  check_all(other, bkg, "other events");
  // Rebinding to the same values keeps the copies; after an ordered change,
  // here a wide gap opened in the middle of the background, in place, they
  // must be made anew, or the stale bounds would skip the new widest
  // intervals.
  ws.bind(sig.data(), bkg.data(), n);
  check_all(sig, bkg, "bound again");
  for (std::int64_t i = 1; i < n / 2; ++i) bkg[i] *= 0.5;
  ws.bind(sig.data(), bkg.data(), n);
  check_all(sig, bkg, "a gap opened");
  // Rebinding after a change makes the workspace check the order again.
  std::reverse(sig.begin() + 1, sig.end() - 1);
  ws.bind(sig.data(), bkg.data(), n);
  check_all(sig, bkg, "events out of order");
}

// The threads of the pool serve several callers at once: each caller gets
// the widths of one thread, whichever workers take its turns.
TEST(IntervalWidths, CallersOnThreadsAtOnceGetTheBitsOfOneThread) {
  std::mt19937_64 rng(41);
  const std::vector<NamedShape> all = shapes();
  const std::int64_t n = 12000;
  std::vector<std::vector<double>> sets, expected, got(4);
  for (std::size_t k = 0; k < 4; ++k) {
    sets.push_back(events(all[k == 3 ? 4 : k], n, rng));
    expected.emplace_back(n + 1);
    uplim::interval_widths(sets[k].data(), n, expected[k].data());
  }
  std::vector<std::thread> callers;
  for (std::size_t k = 0; k < 4; ++k) {
    callers.emplace_back([&, k] {
      got[k].resize(n + 1);
      for (int round = 0; round < 3; ++round) {
        uplim::interval_widths(sets[k].data(), n, got[k].data(), 5);
        for (std::int64_t m = 0; m <= n; ++m) {
          if (bits(got[k][m]) != bits(expected[k][m])) return;  // reported below
        }
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::int64_t m = 0; m <= n; ++m) {
      ASSERT_EQ(bits(got[k][m]), bits(expected[k][m])) << "set " << k << ", m " << m;
    }
  }
}

TEST(IntervalWidths, OneEventAtX) {
  const double x[] = {0, 0.3, 1};
  double f[2];
  uplim::interval_widths(x, 1, f);
  EXPECT_EQ(f[0], 1 - 0.3);
  EXPECT_EQ(f[1], 1.0);
  const double bkg[] = {0, 0.6, 1};
  EXPECT_EQ(uplim::widest_mixed_interval(x, bkg, 0.5, 1, 0), 0.4 * 0.5 + 0.5 * 0.7);
}

TEST(IntervalWidths, IgnoresNaNAndKeepsPositiveZero) {
  // Every difference is a NaN or a negative zero: the width stays +0.
  std::vector<double> x(130, -0.0);
  x[0] = 0;
  for (std::size_t i = 1; i < x.size(); i += 2) x[i] = kNaN;
  std::vector<double> f(129);
  uplim::interval_widths(x.data(), 128, f.data());
  for (std::int64_t m : {0, 1, 64, 127}) EXPECT_EQ(bits(f[m]), bits(0.0)) << m;
  // Ordered, all equal to -0: every difference is +0 or -0, the width +0.
  std::vector<double> z(300, -0.0);
  std::vector<double> g(299);
  uplim::interval_widths(z.data(), 298, g.data());
  for (double v : g) ASSERT_EQ(bits(v), bits(0.0));
}

}  // namespace
