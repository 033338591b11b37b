// Replacement of the global operator new that counts its calls.
#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Relaxed order is enough for a bare tally that publishes no other data.
std::atomic<std::uint64_t> count{0};
}

namespace uplim::bench {
std::uint64_t allocations() {
  return count.load(std::memory_order_relaxed);
}
}  // namespace uplim::bench

void* operator new(std::size_t size) {
  count.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken for exhaustion and throw, so ask for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  // Forwards to the scalar form, which counts the call once.
  return operator new(size);
}
void operator delete(void* p) noexcept {
  // Must stay free, to match malloc above.
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
