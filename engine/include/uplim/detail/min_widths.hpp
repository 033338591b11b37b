// The smallest interval widths that the selector If admits, shared by the
// limit search of the core and the faithful UpperLim.
#pragma once

namespace uplim {

/// Smallest admissible interval width by selector If = 1..7 (element 0
/// unused): an interval takes part only if its width exceeds fmin_by_selector[If].
/// The second to sixth are the single-precision values of 0.01, 0.02, 0.05,
/// 0.1 and 0.2, held as doubles.
inline constexpr double fmin_by_selector[8] = {0,
                                               0,
                                               0.009999999776482582,
                                               0.019999999552965164,
                                               0.05000000074505806,
                                               0.10000000149011612,
                                               0.20000000298023224,
                                               0.5};

}  // namespace uplim
