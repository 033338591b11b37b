// The scratch memory of one limit computation, and the request checks that
// upper_limit and Objective share.
#pragma once

#include <cstdint>
#include <vector>

#include "uplim/core/limit.hpp"
#include "uplim/interval_widths.hpp"

namespace uplim {

struct LimitWorkspace::Buffers {
  std::vector<double> fsig, fbkg, f;  // fsig[0..N+1], fbkg[0..N+1], f[0..N]
  double Csave[10] = {};
  // With a background: the widest mixed intervals of one trial mean, the
  // first candidates of the next (and of the next call on this workspace).
  MixedWidthsWorkspace widths;
};

namespace detail {

/// Throws as upper_limit does for a request outside its domain; returns the
/// width selector.
std::int64_t check_request(const LimitRequest& r);
/// Copies the events with their end markers into the buffers.
void fill_buffers(const LimitRequest& r, LimitWorkspace::Buffers& b);

}  // namespace detail
}  // namespace uplim
