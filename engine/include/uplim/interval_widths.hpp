// Widths of the widest intervals between ordered event positions.
//
// These are the only parts of the limit computation whose cost grows as the
// square of the number of events. Every result is bit-identical to the plain
// loop
//
//     f = 0;  for i = 0..n-m:  w = x[i+m+1] - x[i];  f = (w > f) ? w : f;
//
// which keeps the largest difference and ignores a difference that is not a
// number (the comparison is false for it). On ordered positions most start
// positions i cannot win, and interval_widths and the workspace overload of
// widest_mixed_interval skip them by bounds (docs/solver.md). They take every
// difference instead, with the same result, where a bound does not hold or
// does not pay: positions x[0..n+1] (sig and bkg) that are not nondecreasing,
// which includes a NaN anywhere; a background share s outside [0, 1] or NaN;
// a workspace bound to other events; fewer than 4096 start positions
// (n - m + 1). widest_interval
// and the overload of widest_mixed_interval without a workspace always take
// every difference.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace uplim {

/// Width of the widest interval that holds exactly `m` of the `n` events at the
/// positions x[1..n], with x[0] and x[n+1] standing for the ends of the range:
/// the largest x[i+m+1] - x[i] for i = 0..n-m, and 0 if none is larger than 0.
/// Requires 0 <= m <= n and room for x[0..n+1]. Takes every difference; for all
/// m at once use interval_widths, which skips most of them.
///
///     const double x[] = {0, 0.3, 1};
///     double f0 = uplim::widest_interval(x, 1, 0);  // 0.7
double widest_interval(const double x[], std::int64_t n, std::int64_t m) noexcept;

/// widest_interval for every m = 0..n, into f[0..n]. When x[0..n+1] is
/// nondecreasing (no NaN) it skips the start positions that cannot win.
///
///     double f[2];
///     uplim::interval_widths(x, 1, f);  // f = {0.7, 1}
void interval_widths(const double x[], std::int64_t n, double f[]) noexcept;

/// Widest interval for a mixture of two distributions: the largest
/// (bkg[i+m+1] - bkg[i]) * s + (1 - s) * (sig[i+m+1] - sig[i]) for i = 0..n-m,
/// the two products formed first and then added, and 0 if none is larger than 0.
/// With s the background share of the total mean, this is the share of all
/// expected events that falls into the interval.
///
///     const double sig[] = {0, 0.3, 1}, bkg[] = {0, 0.6, 1};
///     double f0 = uplim::widest_mixed_interval(sig, bkg, 0.5, 1, 0);  // 0.55
double widest_mixed_interval(const double sig[], const double bkg[], double s, std::int64_t n,
                             std::int64_t m) noexcept;

/// What repeated mixed widths on the same events can reuse: whether the
/// events are ordered (checked once per bind), and for every m where the
/// widest interval lay at the latest evaluation, which is tried first at the
/// next one. Memory O(n). Results never depend on what it holds.
///
///     uplim::MixedWidthsWorkspace ws;
///     ws.bind(sig, bkg, 1);
///     double f0 = uplim::widest_mixed_interval(sig, bkg, 0.5, 1, 0, ws);  // 0.55
class MixedWidthsWorkspace {
 public:
  /// Binds to the events sig[0..n+1] and bkg[0..n+1] and checks their order.
  /// Bind again whenever their contents change; the remembered positions are
  /// kept when n stays the same, and so are the copies it makes when the
  /// events are the same values as at the latest bind.
  void bind(const double sig[], const double bkg[], std::int64_t n);

 private:
  friend double widest_mixed_interval(const double sig[], const double bkg[], double s,
                                      std::int64_t n, std::int64_t m,
                                      MixedWidthsWorkspace& workspace) noexcept;
  friend void mixed_interval_widths(const double sig[], const double bkg[], double s,
                                    std::int64_t n, double f[],
                                    std::span<MixedWidthsWorkspace> workspaces,
                                    const std::function<void(std::int64_t m, double fm)>& each);
  // Binds to what `bound` is bound to, reading its copies instead of making
  // its own; mixed_interval_widths unbinds it again before it returns, so
  // that it never reads from a workspace that has moved.
  void bind_beside(const MixedWidthsWorkspace& bound);
  void unbind();
  void reset_sequence();
  const MixedWidthsWorkspace* beside_ = nullptr;  // whose strided copies are read, if not its own
  const double* sig_ = nullptr;
  const double* bkg_ = nullptr;
  std::int64_t n_ = -1;
  bool ordered_ = false;               // both nondecreasing, no NaN
  std::vector<std::int64_t> winners_;  // per m: start of the latest widest interval, or -1
  std::vector<double> strided_;        // copies of sig, then bkg, at the block strides
  std::int64_t bkg_offset_ = 0;        // where the copies of bkg start in strided_
  std::int64_t row_lengths_[4] = {};   // row length of the copies at each of the four strides
  // The sequence m = 0, 1, 2, ... in progress: the m and s of the latest
  // call, the runs that take every difference, the chunk of m and its tiles.
  std::int64_t last_m_ = -1;
  double last_s_ = 0;
  std::int64_t take_all_left_ = 0;
  std::int64_t take_all_for_ = 0;
  std::vector<std::int64_t> listed_, inner_, subtiles_;
  std::int64_t chunk_end_ = -1;
  std::int64_t chunk_length_ = 0;
  std::int64_t since_chunk_ = 0;
  std::int64_t listed_count_ = 0;
  std::int64_t inner_count_ = 0;
  std::int64_t inner_end_ = -1;
  std::int64_t batch_first_ = -1;  // widths taken eight m at a time
  double batch_[8] = {};
  std::int64_t inner_first_ = -1;  // widths of the inner chunk taken together
  double inner_widths_[8] = {};
  double last_width_ = 0;  // the width of last_m_
};

/// widest_mixed_interval, bit for bit, reusing `workspace`, which must be bound
/// to these sig, bkg and n (otherwise every difference is taken). Fastest when
/// called for m = 0, 1, 2, ... in turn and again for the next s.
double widest_mixed_interval(const double sig[], const double bkg[], double s, std::int64_t n,
                             std::int64_t m, MixedWidthsWorkspace& workspace) noexcept;

/// interval_widths on `threads` threads, the calling one among them: the m
/// are handed out in blocks, each block's widths found as interval_widths
/// finds them, so f is the same bit for bit for any number of threads. With
/// one thread, or fewer than 8192 events, it is interval_widths itself; a
/// thread that cannot be started leaves its share to the others.
///
///     std::vector<double> f(n + 1);
///     uplim::interval_widths(x, n, f.data(), 8);
void interval_widths(const double x[], std::int64_t n, double f[], unsigned threads);

/// widest_mixed_interval at share s for every m = 0..n into f[0..n], on as
/// many threads as there are workspaces (the calling thread among them),
/// each thread binding its own to sig, bkg and n; the same bits as
/// widest_mixed_interval for any number of them. Workspaces kept from one s
/// to the next make the next call faster, as for the sequence of m. `each`,
/// if given, is called with (m, f[m]) on the thread that found f[m], once
/// for every m, so that work on each width is split with it; it must write
/// nothing that another m's call reads or writes.
///
///     std::vector<uplim::MixedWidthsWorkspace> ws(8);
///     uplim::mixed_interval_widths(sig, bkg, 0.3, n, f.data(), ws);
void mixed_interval_widths(const double sig[], const double bkg[], double s, std::int64_t n,
                           double f[], std::span<MixedWidthsWorkspace> workspaces,
                           const std::function<void(std::int64_t m, double fm)>& each = {});

}  // namespace uplim
