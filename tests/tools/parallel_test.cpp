/*
 * Checks that Parallel visits each index once, keeps worker numbers below the thread count,
 * accepts zero threads and empty ranges, and passes a body's exception to the caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <vector>

#include "job.hpp"

namespace uplim::tablegen {
namespace {

TEST(Parallel, EveryIndexRunsOnceWithWorkersInRange) {
  for (unsigned threads : {1u, 3u, 8u}) {
    Parallel parallel(threads);
    // One atomic counter per index, since different workers may write at the same time.
    std::vector<std::atomic<int>> hits(1000);
    std::atomic<unsigned> max_worker{0};
    parallel.for_each_worker(hits.size(), [&](std::size_t i, unsigned w) {
      ++hits[i];
      unsigned seen = max_worker.load();
      // A failed exchange reloads seen, so the loop ends once w is stored or no longer larger, and
      // the maximum never drops.
      while (w > seen && !max_worker.compare_exchange_weak(seen, w)) {
      }
    });
    for (auto& h : hits) ASSERT_EQ(h.load(), 1);
    EXPECT_LT(max_worker.load(), threads);
  }
}

TEST(Parallel, ZeroThreadsMeansAllCoresAndEmptyRangeIsFine) {
  Parallel parallel(0);
  EXPECT_GE(parallel.threads(), 1u);
  bool called = false;
  parallel.for_each(0, [&](std::size_t) { called = true; });
  EXPECT_FALSE(called);
}

TEST(Parallel, ExceptionFromBodyReachesCaller) {
  Parallel parallel(4);
  EXPECT_THROW(parallel.for_each(100,
                                 [](std::size_t i) {
                                   if (i == 37) throw std::runtime_error("block 37 failed");
                                 }),
               std::runtime_error);
}

}  // namespace
}  // namespace uplim::tablegen
