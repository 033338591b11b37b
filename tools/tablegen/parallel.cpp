// The experiment blocks of one unit over the run's threads: the campaign
// library's loop, counting finished blocks for the progress line.
#include "campaign/parallel_loop.hpp"
#include "job.hpp"

namespace uplim::tablegen {

Parallel::Parallel(unsigned threads) : threads_(campaign::resolve_threads(threads)) {}

void Parallel::for_each(std::size_t n, const std::function<void(std::size_t)>& body) const {
  for_each_worker(n, [&body](std::size_t i, unsigned) { body(i); });
}

void Parallel::for_each_worker(std::size_t n,
                               const std::function<void(std::size_t, unsigned)>& body) const {
  if (progress_) progress_->begin(n);
  campaign::ParallelLoop(threads_).run(n, [&](std::size_t i, unsigned worker) {
    body(i, worker);
    if (progress_) progress_->step();
  });
}

}  // namespace uplim::tablegen
