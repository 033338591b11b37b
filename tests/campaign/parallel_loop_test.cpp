/*
 * Runs loops of 500 and 1000 indices on one to eight threads and checks that each index of an
 * undisturbed loop runs once, and that an exception from a body or from the monitor stops the work
 * and reaches the caller. The bodies run on several workers at once, so what they share is atomic;
 * the plain counters are changed in the monitor alone and read after run has ended. The failure
 * tests judge an early stop by how many indices still ran.
 */
#include "campaign/parallel_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace uplim::campaign {
namespace {

TEST(ParallelLoop, EveryIndexOnceOnWorkersInRangeWithOrWithoutMonitor) {
  for (const bool monitored : {false, true}) {
    for (unsigned threads : {1u, 3u, 8u}) {
      const ParallelLoop loop(threads);
      std::vector<std::atomic<int>> hits(500);
      std::atomic<unsigned> highest{0};
      int reports = 0;
      std::function<void()> monitor;
      if (monitored) monitor = [&] { ++reports; };
      loop.run(
          hits.size(),
          [&](std::size_t i, unsigned w) {
            ++hits[i];
            unsigned seen = highest.load();
            // A failed exchange reloads seen, so the loop ends once w is stored or another worker
            // has stored a number at least as high: with w = 2 and 3 stored meanwhile, seen
            // becomes 3 and nothing is written.
            while (w > seen && !highest.compare_exchange_weak(seen, w)) {
            }
          },
          monitor);
      for (auto& h : hits) ASSERT_EQ(h.load(), 1);
      EXPECT_LT(highest.load(), threads);
      // The monitor reports at least once after the last index.
      if (monitored) {
        EXPECT_GE(reports, 1);
      }
    }
  }
}

TEST(ParallelLoop, FirstFailureStopsTheRestAndReachesTheCaller) {
  const ParallelLoop loop(4);
  std::atomic<std::size_t> ran{0};
  std::atomic<bool> failing{false};
  // The indices after 10 wait for its failure and then take a millisecond
  // each: had the loop gone on, they would all run.
  EXPECT_THROW(loop.for_each(1000,
                             [&](std::size_t i) {
                               if (i == 10) {
                                 failing = true;
                                 throw std::runtime_error("index 10 failed");
                               }
                               if (i > 10) {
                                 while (!failing) std::this_thread::yield();
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               }
                               ++ran;
                             }),
               std::runtime_error);
  // Indices 0 to 9 count without delay and other workers may be inside an index when 10 throws, so
  // the bound leaves room for them; a loop that went on would count 999.
  EXPECT_LT(ran.load(), 100u);
}

TEST(ParallelLoop, AMonitorThatThrowsCancelsTheWork) {
  const ParallelLoop loop(2);
  std::atomic<std::size_t> ran{0};
  std::atomic<bool> release{false};
  int calls = 0;
  EXPECT_THROW(loop.run(
                   1000,
                   [&](std::size_t, unsigned) {
                     // A millisecond each once released: had the loop gone
                     // on after the monitor's exception, all would run.
                     while (!release) std::this_thread::yield();
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     ++ran;
                   },
                   [&] {
                     ++calls;
                     release = true;
                     throw std::runtime_error("cancelled");
                   },
                   std::chrono::milliseconds(1)),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  EXPECT_LT(ran.load(), 100u);
}

}  // namespace
}  // namespace uplim::campaign
