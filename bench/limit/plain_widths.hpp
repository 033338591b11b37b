// The plain scalar loops over every width, the yardstick of the widths
// kernels: f[m] is the widest x[i + m + 1] - x[i] over i = 0..n - m, and for
// the mixed widths the same over share * (background width) + (1 - share) *
// (signal width). They are compiled on their own (plain_widths.cpp) with
// their loops aligned, since the speed of such a loop changes by up to two
// times with where its code happens to lie.
#pragma once

#include <cstdint>

namespace uplim::bench {

void plain_widths(const double* x, std::int64_t n, double* f);

void plain_mixed_widths(const double* sig, const double* bkg, double share, std::int64_t n,
                        double* f);

}  // namespace uplim::bench
