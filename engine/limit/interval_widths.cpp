// The widest-interval kernels. On ordered positions the widths of all m are
// found by bounds (widths_search.hpp): a block of start positions whose
// largest possible difference cannot beat the best width found so far is
// skipped, and on realistic data almost all of them are. Where a bound does
// not hold (positions out of order or NaN, a background share s outside
// [0, 1] or NaN, a workspace bound to other events) every difference is taken,
// eight m at a time; a single width asked for without a workspace takes every
// difference of its m.
//
// The kernels are also compiled for AVX2 (four doubles at a time) and the
// faster version is chosen when the program starts, on processors that have
// it. Subtraction, multiplication, addition and the comparison are the same
// correctly rounded operations in both, and products are never fused, so
// both versions return the same bits.
#include "uplim/interval_widths.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "widths_search.hpp"

namespace uplim {

// ThreadSanitizer instruments the resolver that picks a clone, which runs
// before the sanitizer's runtime is ready: one version only in that build.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define UPLIM_WIDTHS_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define UPLIM_WIDTHS_CLONES
#endif

UPLIM_WIDTHS_CLONES
double widest_interval(const double x[], std::int64_t n, std::int64_t m) noexcept {
  return detail::running_maximum(n - m + 1, detail::PlainGaps{x, x + m + 1, {}});
}

UPLIM_WIDTHS_CLONES
void interval_widths(const double x[], std::int64_t n, double f[]) noexcept {
  if (n < 0) return;
  // Kept from call to call: memory is allocated only when n grows, all of it
  // here, so that none is allocated during the search.
  thread_local std::vector<double> storage;
  thread_local std::vector<std::int64_t> listed, inner, subtiles;
  detail::StridedRows strided[detail::kLevels];
  bool bounded = n + 1 >= detail::WidthsSequence::kBoundedFrom && detail::nondecreasing(x, n + 2);
  if (bounded) {
    try {
      detail::build_strided(x, n + 2, storage, 0, strided);
      const std::size_t entries = detail::list_capacity(n);
      for (auto* list : {&listed, &inner, &subtiles}) {
        if (list->size() < entries) list->resize(entries);
      }
    } catch (const std::bad_alloc&) {
      bounded = false;  // without the copies, every difference
    }
  }
  if (!bounded) {
    std::int64_t m = 0;
    for (; m + 8 <= n + 1; m += 8) {
      detail::eight_widths(detail::PlainGaps{x, x + m + 1, {}}, n - m + 1, f + m);
    }
    for (; m <= n; ++m) {
      f[m] = detail::running_maximum(n - m + 1, detail::PlainGaps{x, x + m + 1, {}});
    }
    return;
  }
  const auto gaps_for = [&](std::int64_t m, int levels) {
    return detail::PlainGaps{x, x + m + 1, detail::rows_for_gap(strided, m + 1, levels)};
  };
  detail::WidthsSequence sequence(listed, inner, subtiles);
  for (std::int64_t m = 0; m <= n; ++m) f[m] = sequence.next(gaps_for, m, n, -1);
}

UPLIM_WIDTHS_CLONES
double widest_mixed_interval(const double sig[], const double bkg[], double s, std::int64_t n,
                             std::int64_t m) noexcept {
  const double rest = 1 - s;
  return detail::running_maximum(
      n - m + 1, detail::MixedGaps{sig, sig + m + 1, bkg, bkg + m + 1, s, rest, {}, {}});
}

void MixedWidthsWorkspace::reset_sequence() {
  last_m_ = -1;
  take_all_left_ = 0;
  take_all_for_ = detail::WidthsSequence::kTakeAllFirst;
}

void MixedWidthsWorkspace::bind(const double sig[], const double bkg[], std::int64_t n) {
  // The copies of the latest bind still serve if the events have the same
  // values (then they are ordered too); a copy that compares equal to an
  // event gives the same bounds (signed zeros are equal there).
  const bool same =
      beside_ == nullptr && ordered_ && n == n_ &&
      detail::same_as_copied(sig, n + 2, strided_.data(), row_lengths_[0]) &&
      detail::same_as_copied(bkg, n + 2, strided_.data() + bkg_offset_, row_lengths_[0]);
  // Set again only once the memory below is in place (an allocation may throw).
  ordered_ = false;
  beside_ = nullptr;
  sig_ = sig;
  bkg_ = bkg;
  if (n != n_) winners_.assign(n < 0 ? 0 : static_cast<std::size_t>(n + 1), -1);
  n_ = n;
  reset_sequence();
  if (same) {
    ordered_ = true;
    return;
  }
  // Sets too small for the bounds take every difference: no need to check.
  const bool ordered = n + 1 >= detail::WidthsSequence::kBoundedFrom &&
                       detail::nondecreasing(sig, n + 2) && detail::nondecreasing(bkg, n + 2);
  if (!ordered) return;
  // The strided copies of sig, then those of bkg, and room for the lists of
  // tiles: the searches allocate nothing.
  detail::StridedRows rows[detail::kLevels];
  detail::build_strided(sig, n + 2, strided_, 0, rows);
  bkg_offset_ = static_cast<std::int64_t>(strided_.size());
  detail::build_strided(bkg, n + 2, strided_, bkg_offset_, rows);
  for (int l = 0; l < detail::kLevels; ++l) row_lengths_[l] = rows[l].row_length;
  const std::size_t entries = detail::list_capacity(n);
  for (auto* list : {&listed_, &inner_, &subtiles_}) {
    if (list->size() < entries) list->resize(entries);
  }
  ordered_ = true;
}

void MixedWidthsWorkspace::unbind() {
  ordered_ = false;
  beside_ = nullptr;
  sig_ = bkg_ = nullptr;
}

void MixedWidthsWorkspace::bind_beside(const MixedWidthsWorkspace& bound) {
  ordered_ = false;
  beside_ = &bound;
  sig_ = bound.sig_;
  bkg_ = bound.bkg_;
  if (bound.n_ != n_)
    winners_.assign(bound.n_ < 0 ? 0 : static_cast<std::size_t>(bound.n_ + 1), -1);
  n_ = bound.n_;
  reset_sequence();
  if (!bound.ordered_) return;
  const std::size_t entries = detail::list_capacity(n_);
  for (auto* list : {&listed_, &inner_, &subtiles_}) {
    if (list->size() < entries) list->resize(entries);
  }
  ordered_ = true;
}

UPLIM_WIDTHS_CLONES
double widest_mixed_interval(const double sig[], const double bkg[], double s, std::int64_t n,
                             std::int64_t m, MixedWidthsWorkspace& workspace) noexcept {
  const double rest = 1 - s;
  MixedWidthsWorkspace& w = workspace;
  const bool bounds_hold = w.ordered_ && sig == w.sig_ && bkg == w.bkg_ && n == w.n_ && s >= 0 &&
                           s <= 1 && m >= 0 && m <= n;
  if (!bounds_hold || n - m + 1 < detail::WidthsSequence::kBoundedFrom) {
    return detail::running_maximum(
        n - m + 1, detail::MixedGaps{sig, sig + m + 1, bkg, bkg + m + 1, s, rest, {}, {}});
  }
  const MixedWidthsWorkspace& copies = w.beside_ != nullptr ? *w.beside_ : w;
  detail::StridedRows sig_rows[detail::kLevels], bkg_rows[detail::kLevels];
  std::int64_t offset = 0;
  for (int l = 0; l < detail::kLevels; ++l) {
    sig_rows[l] = {detail::kStride[l], copies.row_lengths_[l], copies.strided_.data() + offset};
    bkg_rows[l] = {detail::kStride[l], copies.row_lengths_[l],
                   copies.strided_.data() + copies.bkg_offset_ + offset};
    offset += detail::kStride[l] * copies.row_lengths_[l];
  }
  const auto gaps_for = [&](std::int64_t k_minus_1, int levels) {
    return detail::MixedGaps{sig,
                             sig + k_minus_1 + 1,
                             bkg,
                             bkg + k_minus_1 + 1,
                             s,
                             rest,
                             detail::rows_for_gap(sig_rows, k_minus_1 + 1, levels),
                             detail::rows_for_gap(bkg_rows, k_minus_1 + 1, levels)};
  };

  // The state of the sequence m = 0, 1, 2, ... carries over only from m - 1
  // at the same s.
  detail::WidthsSequence sequence(w.listed_, w.inner_, w.subtiles_);
  if (m > 0 && w.last_m_ == m - 1 && w.last_s_ == s) {
    sequence.previous_winner = w.winners_[m - 1];
    sequence.take_all_left = w.take_all_left_;
    sequence.take_all_for = w.take_all_for_;
    sequence.chunk_end = w.chunk_end_;
    sequence.chunk_length = w.chunk_length_;
    sequence.since_chunk = w.since_chunk_;
    sequence.inner_end = w.inner_end_;
    sequence.batch_first = w.batch_first_;
    std::memcpy(sequence.batch, w.batch_, sizeof w.batch_);
    sequence.listed_count = w.listed_count_;
    sequence.inner_count = w.inner_count_;
    sequence.inner_first = w.inner_first_;
    sequence.last_m = m - 1;
    sequence.last_width = w.last_width_;
    std::memcpy(sequence.inner_widths, w.inner_widths_, sizeof w.inner_widths_);
  }
  const double width = sequence.next(gaps_for, m, n, w.winners_[m]);
  if (sequence.previous_winner >= 0) w.winners_[m] = sequence.previous_winner;
  w.take_all_left_ = sequence.take_all_left;
  w.take_all_for_ = sequence.take_all_for;
  w.chunk_end_ = sequence.chunk_end;
  w.chunk_length_ = sequence.chunk_length;
  w.since_chunk_ = sequence.since_chunk;
  w.inner_end_ = sequence.inner_end;
  w.batch_first_ = sequence.batch_first;
  std::memcpy(w.batch_, sequence.batch, sizeof w.batch_);
  w.listed_count_ = sequence.listed_count;
  w.inner_count_ = sequence.inner_count;
  w.inner_first_ = sequence.inner_first;
  w.last_width_ = width;
  std::memcpy(w.inner_widths_, sequence.inner_widths, sizeof w.inner_widths_);
  w.last_m_ = m;
  w.last_s_ = s;
  return width;
}

namespace {

// Worker threads kept for the whole process: the mixed widths are split over
// threads at every evaluation of a search, and starting the threads anew each
// time would cost a good part of what an evaluation on many cores takes.
// A call hands out up to `threads - 1` turns of its work; free workers take
// them, and the calling thread runs its own turn meanwhile. The work shares
// its blocks out from a counter, so a turn that no worker has taken by the
// time the caller's own turn is done is withdrawn (its blocks are done), and
// the call waits only for the turns that did start. So a call never waits for
// a busy pool, several callers share it, and a process without workers (a
// forked child) runs every call on its calling thread.
class WorkerPool {
 public:
  // Never destroyed: workers may still wait for turns when the process ends.
  static WorkerPool& instance() {
    static WorkerPool* const pool = new WorkerPool;
    return *pool;
  }

  // Runs work(w) for w = 0 on the calling thread and w = 1 .. turns on
  // workers, as many of them as start before work(0) returns.
  template <class Work>
  void run(unsigned turns, const Work& work) {
    Call call;
    call.run = [](const void* w, unsigned turn) { (*static_cast<const Work*>(w))(turn); };
    call.work = &work;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      grow(turns);
      try {
        for (unsigned t = 0; t < turns && t < workers_; ++t) queue_.push_back(&call);
      } catch (const std::bad_alloc&) {
        // The turns queued so far are withdrawn below like any other.
      }
    }
    ready_.notify_all();
    // Even if work(0) throws, no worker may be left with this call.
    struct Withdraw {
      WorkerPool& pool;
      Call& call;
      ~Withdraw() {
        std::unique_lock<std::mutex> lock(pool.mutex_);
        std::erase(pool.queue_, &call);
        call.done.wait(lock, [&] { return call.running == 0; });
      }
    } withdraw{*this, call};
    work(0u);
  }

 private:
  struct Call {
    void (*run)(const void* work, unsigned turn) = nullptr;
    const void* work = nullptr;
    unsigned started = 0;
    unsigned running = 0;
    std::condition_variable done;
  };

  // Starts workers up to `count` (under the lock); a thread that cannot be
  // started leaves its turns to the others.
  void grow(unsigned count) {
    while (workers_ < count) {
      try {
        std::thread(&WorkerPool::serve, this).detach();
      } catch (const std::system_error&) {
        return;
      } catch (const std::bad_alloc&) {
        return;
      }
      ++workers_;
    }
  }

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !queue_.empty(); });
      Call* call = queue_.front();
      queue_.pop_front();
      const unsigned turn = ++call->started;
      ++call->running;
      lock.unlock();
      call->run(call->work, turn);
      lock.lock();
      if (--call->running == 0) call->done.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Call*> queue_;
  unsigned workers_ = 0;
};

// Runs work(w) for w = 0..threads-1, work(0) on the calling thread, each w on
// one thread at most; the w that run take the blocks of the work from a
// shared counter, so those that do not run leave their share to the others.
template <class Work>
void on_threads(unsigned threads, const Work& work) {
  WorkerPool::instance().run(threads - 1, work);
}

// Blocks of m for `threads` threads, as the ends of consecutive blocks,
// guided: each holds a quarter of a thread's share of what is left, but at
// least 1/64 of a thread's share of all, both in differences (the cost of m
// where every difference is taken is its n - m + 1 starts) and in m (where
// bounds skip most starts the cost of m is about the same for every m); a
// block ends at whichever it reaches first. Handed out in order, the first
// blocks are the largest and the costliest, and the last ones, taken when
// the other threads are nearly done, are short, so that the threads finish
// together though the cost per m differs and some threads run slower than
// others (a loaded machine). A multiple of 8 m each (the every-difference
// kernel takes eight at a time) except the last.
std::vector<std::int64_t> blocks_of_m(std::int64_t n, unsigned threads) {
  const double t = threads;
  const double all = static_cast<double>(n + 1) * static_cast<double>(n + 2) / 2;
  double left = all;  // the differences of m = first .. n
  std::vector<std::int64_t> ends;
  std::int64_t first = 0;
  while (first <= n) {
    const double share = std::max(all / (64 * t), left / (4 * t));
    const auto m_left = static_cast<double>(n + 1 - first);
    const auto most = static_cast<std::int64_t>(
        std::max(static_cast<double>(n + 1) / (64 * t), m_left / (4 * t)));
    // The m from first on whose starts sum to about share: the sum of
    // n - m + 1 over m = first .. first + k - 1 is k (count - (k - 1) / 2).
    const double count = static_cast<double>(n - first + 1);
    const double k = count - std::sqrt(std::max(0.0, count * count - 2 * share));
    std::int64_t length = std::min<std::int64_t>(most, static_cast<std::int64_t>(k) + 1);
    length = std::min(n + 1 - first, std::max<std::int64_t>(8, (length + 7) / 8 * 8));
    const auto len = static_cast<double>(length);
    left -= len * (count - (len - 1) / 2);
    first += length;
    ends.push_back(first);
  }
  return ends;
}

// The widths of m = first..last as interval_widths finds them: a sequence
// of m by bounds on ordered positions, every difference otherwise. The
// sequence starts by taking every difference for take_all m where the
// block before it on this thread ended doing so (the bounds then do not
// prune here); how it ended is left in take_all for the next block. Either
// way the widths are the same.
UPLIM_WIDTHS_CLONES
void widths_of_block(const double x[], std::int64_t n, double f[], std::int64_t first,
                     std::int64_t last, const detail::StridedRows strided[], bool bounded,
                     std::vector<std::int64_t> lists[3], std::int64_t& take_all) noexcept {
  if (!bounded) {
    std::int64_t m = first;
    for (; m + 8 <= last + 1; m += 8) {
      detail::eight_widths(detail::PlainGaps{x, x + m + 1, {}}, n - m + 1, f + m);
    }
    for (; m <= last; ++m) {
      f[m] = detail::running_maximum(n - m + 1, detail::PlainGaps{x, x + m + 1, {}});
    }
    return;
  }
  const auto gaps_for = [&](std::int64_t m, int levels) {
    return detail::PlainGaps{x, x + m + 1, detail::rows_for_gap(strided, m + 1, levels)};
  };
  detail::WidthsSequence sequence(lists[0], lists[1], lists[2]);
  if (take_all > 0) {
    sequence.take_all_for = take_all;
    sequence.take_all_left = take_all;
  }
  for (std::int64_t m = first; m <= last; ++m) f[m] = sequence.next(gaps_for, m, n, -1);
  take_all = sequence.take_all_left > 0 ? sequence.take_all_for : 0;
}

constexpr std::int64_t kThreadedFrom = 2 * detail::WidthsSequence::kBoundedFrom;

}  // namespace

void interval_widths(const double x[], std::int64_t n, double f[], unsigned threads) {
  if (threads <= 1 || n + 1 < kThreadedFrom) {
    interval_widths(x, n, f);
    return;
  }
  const std::vector<std::int64_t> ends = blocks_of_m(n, threads);
  const auto blocks = static_cast<std::int64_t>(ends.size());
  threads = static_cast<unsigned>(std::min<std::int64_t>(threads, blocks));
  // The strided copies are shared, and kept by the calling thread from call
  // to call as those of one thread are; each thread keeps its own lists of
  // tiles (the workers live on, so that they are allocated once, not at
  // every call on the calling thread before any width).
  thread_local std::vector<double> storage;
  detail::StridedRows strided[detail::kLevels];
  bool bounded = detail::nondecreasing(x, n + 2);
  if (bounded) {
    try {
      detail::build_strided(x, n + 2, storage, 0, strided);
    } catch (const std::bad_alloc&) {
      bounded = false;  // without the copies, every difference
    }
  }
  std::atomic<std::int64_t> next{0};
  on_threads(threads, [&](unsigned) {
    thread_local std::vector<std::int64_t> lists[3];
    bool own_bounded = bounded;
    if (own_bounded) {
      try {
        for (auto& list : lists) {
          if (list.size() < detail::list_capacity(n)) list.resize(detail::list_capacity(n));
        }
      } catch (const std::bad_alloc&) {
        own_bounded = false;  // this thread's blocks take every difference
      }
    }
    std::int64_t take_all = 0;
    for (std::int64_t k = next.fetch_add(1); k < blocks; k = next.fetch_add(1)) {
      widths_of_block(x, n, f, k == 0 ? 0 : ends[k - 1], ends[k] - 1, strided, own_bounded, lists,
                      take_all);
    }
  });
}

void mixed_interval_widths(const double sig[], const double bkg[], double s, std::int64_t n,
                           double f[], std::span<MixedWidthsWorkspace> workspaces,
                           const std::function<void(std::int64_t m, double fm)>& each) {
  auto threads = static_cast<unsigned>(workspaces.size());
  if (threads <= 1 || n + 1 < kThreadedFrom) {
    if (threads > 0) workspaces[0].bind(sig, bkg, n);
    for (std::int64_t m = 0; m <= n; ++m) {
      f[m] = threads > 0 ? widest_mixed_interval(sig, bkg, s, n, m, workspaces[0])
                         : widest_mixed_interval(sig, bkg, s, n, m);
      if (each) each(m, f[m]);
    }
    return;
  }
  const std::vector<std::int64_t> ends = blocks_of_m(n, threads);
  const auto blocks = static_cast<std::int64_t>(ends.size());
  threads = static_cast<unsigned>(std::min<std::int64_t>(threads, blocks));
  // The first workspace makes the strided copies (or finds its own still
  // good), the others read them.
  bool bound = true;
  try {
    workspaces[0].bind(sig, bkg, n);
    for (unsigned w = 1; w < threads; ++w) workspaces[w].bind_beside(workspaces[0]);
  } catch (const std::bad_alloc&) {
    bound = false;  // without the workspaces, every difference
  }
  std::atomic<std::int64_t> next{0};
  on_threads(threads, [&](unsigned w) {
    MixedWidthsWorkspace& ws = workspaces[w];
    for (std::int64_t k = next.fetch_add(1); k < blocks; k = next.fetch_add(1)) {
      const std::int64_t last = ends[k] - 1;
      for (std::int64_t m = k == 0 ? 0 : ends[k - 1]; m <= last; ++m) {
        f[m] = bound ? widest_mixed_interval(sig, bkg, s, n, m, ws)
                     : widest_mixed_interval(sig, bkg, s, n, m);
        if (each) each(m, f[m]);
      }
    }
  });
  for (unsigned w = 1; w < threads; ++w) workspaces[w].unbind();
}

}  // namespace uplim
