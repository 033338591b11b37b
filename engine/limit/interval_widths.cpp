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
#include <cstring>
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
  thread_local std::vector<std::int64_t> listed, inner;
  detail::StridedRows strided[detail::kLevels];
  bool bounded = n + 1 >= detail::WidthsSequence::kBoundedFrom && detail::nondecreasing(x, n + 2);
  if (bounded) {
    try {
      detail::build_strided(x, n + 2, storage, 0, strided);
      const std::size_t tiles = static_cast<std::size_t>(n / detail::kTile + 2);
      for (auto* list : {&listed, &inner}) {
        if (list->size() < tiles) list->resize(tiles);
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
  detail::WidthsSequence sequence(listed, inner);
  for (std::int64_t m = 0; m <= n; ++m) f[m] = sequence.next(gaps_for, m, n, -1);
}

UPLIM_WIDTHS_CLONES
double widest_mixed_interval(const double sig[], const double bkg[], double s, std::int64_t n,
                             std::int64_t m) noexcept {
  const double rest = 1 - s;
  return detail::running_maximum(
      n - m + 1, detail::MixedGaps{sig, sig + m + 1, bkg, bkg + m + 1, s, rest, {}, {}});
}

void MixedWidthsWorkspace::bind(const double sig[], const double bkg[], std::int64_t n) {
  // Set again only once the memory below is in place (an allocation may throw).
  ordered_ = false;
  sig_ = sig;
  bkg_ = bkg;
  if (n != n_) winners_.assign(n < 0 ? 0 : static_cast<std::size_t>(n + 1), -1);
  n_ = n;
  // Sets too small for the bounds take every difference: no need to check.
  const bool ordered = n + 1 >= detail::WidthsSequence::kBoundedFrom &&
                       detail::nondecreasing(sig, n + 2) && detail::nondecreasing(bkg, n + 2);
  last_m_ = -1;
  take_all_left_ = 0;
  take_all_for_ = detail::WidthsSequence::kTakeAllFirst;
  if (!ordered) return;
  // The strided copies of sig, then those of bkg, and room for the lists of
  // tiles: the searches allocate nothing.
  detail::StridedRows rows[detail::kLevels];
  detail::build_strided(sig, n + 2, strided_, 0, rows);
  bkg_offset_ = static_cast<std::int64_t>(strided_.size());
  detail::build_strided(bkg, n + 2, strided_, bkg_offset_, rows);
  for (int l = 0; l < detail::kLevels; ++l) row_lengths_[l] = rows[l].row_length;
  const std::size_t tiles = static_cast<std::size_t>(n / detail::kTile + 2);
  for (auto* list : {&listed_, &inner_}) {
    if (list->size() < tiles) list->resize(tiles);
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
  detail::StridedRows sig_rows[detail::kLevels], bkg_rows[detail::kLevels];
  std::int64_t offset = 0;
  for (int l = 0; l < detail::kLevels; ++l) {
    sig_rows[l] = {detail::kStride[l], w.row_lengths_[l], w.strided_.data() + offset};
    bkg_rows[l] = {detail::kStride[l], w.row_lengths_[l],
                   w.strided_.data() + w.bkg_offset_ + offset};
    offset += detail::kStride[l] * w.row_lengths_[l];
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
  detail::WidthsSequence sequence(w.listed_, w.inner_);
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

// Blocks of m for `threads` threads: a multiple of 8 m (the every-difference
// kernel takes eight at a time), about sixteen blocks a thread, so that
// the threads finish together though the cost per m varies; the first
// blocks, handed out first, are the costliest where every difference is
// taken.
std::int64_t block_of_m(std::int64_t n, unsigned threads) {
  const std::int64_t per = (n + 1) / (16 * static_cast<std::int64_t>(threads));
  return std::max<std::int64_t>(64, (per + 7) / 8 * 8);
}

// Runs work(w) for w = 0..threads-1, work(0) on the calling thread. A thread
// that cannot be started leaves its share to the others (the blocks are
// handed out from a shared counter).
template <class Work>
void on_threads(unsigned threads, const Work& work) {
  std::vector<std::thread> pool;
  try {
    pool.reserve(threads - 1);
    for (unsigned w = 1; w < threads; ++w) pool.emplace_back(work, w);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  work(0u);
  for (std::thread& t : pool) t.join();
}

// The widths of m = first..last as interval_widths finds them: a sequence
// of m by bounds on ordered positions, every difference otherwise.
UPLIM_WIDTHS_CLONES
void widths_of_block(const double x[], std::int64_t n, double f[], std::int64_t first,
                     std::int64_t last, const detail::StridedRows strided[], bool bounded,
                     std::vector<std::int64_t>& listed, std::vector<std::int64_t>& inner) noexcept {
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
  detail::WidthsSequence sequence(listed, inner);
  for (std::int64_t m = first; m <= last; ++m) f[m] = sequence.next(gaps_for, m, n, -1);
}

constexpr std::int64_t kThreadedFrom = 2 * detail::WidthsSequence::kBoundedFrom;

}  // namespace

void interval_widths(const double x[], std::int64_t n, double f[], unsigned threads) {
  if (threads <= 1 || n + 1 < kThreadedFrom) {
    interval_widths(x, n, f);
    return;
  }
  const std::int64_t block = block_of_m(n, threads);
  const std::int64_t blocks = (n + block) / block;
  threads = static_cast<unsigned>(std::min<std::int64_t>(threads, blocks));
  // The strided copies are shared; each thread has its lists of tiles.
  std::vector<double> storage;
  detail::StridedRows strided[detail::kLevels];
  std::vector<std::vector<std::int64_t>> lists;
  bool bounded = detail::nondecreasing(x, n + 2);
  if (bounded) {
    try {
      detail::build_strided(x, n + 2, storage, 0, strided);
      const std::size_t tiles = static_cast<std::size_t>(n / detail::kTile + 2);
      lists.assign(2 * static_cast<std::size_t>(threads), std::vector<std::int64_t>(tiles));
    } catch (const std::bad_alloc&) {
      bounded = false;  // without the copies, every difference
    }
  }
  std::vector<std::int64_t> none;
  std::atomic<std::int64_t> next{0};
  on_threads(threads, [&](unsigned w) {
    auto& listed = bounded ? lists[2 * w] : none;
    auto& inner = bounded ? lists[2 * w + 1] : none;
    for (std::int64_t k = next.fetch_add(1); k < blocks; k = next.fetch_add(1)) {
      widths_of_block(x, n, f, k * block, std::min(n, (k + 1) * block - 1), strided, bounded,
                      listed, inner);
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
  const std::int64_t block = block_of_m(n, threads);
  const std::int64_t blocks = (n + block) / block;
  threads = static_cast<unsigned>(std::min<std::int64_t>(threads, blocks));
  std::atomic<std::int64_t> next{0};
  on_threads(threads, [&](unsigned w) {
    MixedWidthsWorkspace& ws = workspaces[w];
    bool bound = true;
    try {
      ws.bind(sig, bkg, n);
    } catch (const std::bad_alloc&) {
      bound = false;  // without the workspace, every difference
    }
    for (std::int64_t k = next.fetch_add(1); k < blocks; k = next.fetch_add(1)) {
      const std::int64_t last = std::min(n, (k + 1) * block - 1);
      for (std::int64_t m = k * block; m <= last; ++m) {
        f[m] = bound ? widest_mixed_interval(sig, bkg, s, n, m, ws)
                     : widest_mixed_interval(sig, bkg, s, n, m);
        if (each) each(m, f[m]);
      }
    }
  });
}

}  // namespace uplim
