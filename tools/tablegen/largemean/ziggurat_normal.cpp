#include "largemean/ziggurat_normal.hpp"

namespace uplim::tablegen::largemean {
namespace {
// Right edge of the base layer and the common area of the 128 layers for the
// unnormalised density exp(-x^2/2) (Marsaglia and Tsang, 2000).
constexpr double kEdge = 3.442619855899;
constexpr double kArea = 9.91256303526217e-3;
constexpr double kScale = 2147483648.0;  // 2^31
}  // namespace

ZigguratNormal::ZigguratNormal() noexcept {
  double d = kEdge, t = kEdge;
  const double q = kArea / std::exp(-0.5 * d * d);
  k_[0] = static_cast<std::uint32_t>((d / q) * kScale);
  k_[1] = 0;
  w_[0] = q / kScale;
  w_[127] = d / kScale;
  f_[0] = 1.0;
  f_[127] = std::exp(-0.5 * d * d);
  for (int i = 126; i >= 1; --i) {
    d = std::sqrt(-2.0 * std::log(kArea / d + std::exp(-0.5 * d * d)));
    k_[i + 1] = static_cast<std::uint32_t>((d / t) * kScale);
    t = d;
    f_[i] = std::exp(-0.5 * d * d);
    w_[i] = d / kScale;
  }
}

double ZigguratNormal::slow(Stream& s, std::int32_t hz, std::uint32_t iz) const noexcept {
  for (;;) {
    const double x = hz * w_[iz];
    if (iz == 0) {
      // Base layer beyond the edge: the normal tail by Marsaglia's method.
      double xt, yt;
      do {
        xt = -std::log(s.uniform()) / kEdge;
        yt = -std::log(s.uniform());
      } while (yt + yt < xt * xt);
      return hz > 0 ? kEdge + xt : -kEdge - xt;
    }
    if (f_[iz] + s.uniform() * (f_[iz - 1] - f_[iz]) < std::exp(-0.5 * x * x)) return x;
    const std::uint32_t u = s.next_u32();
    hz = static_cast<std::int32_t>(u);
    iz = u & 127u;
    const std::uint32_t mag = hz < 0 ? 0u - static_cast<std::uint32_t>(hz) : u;
    if (mag < k_[iz]) return hz * w_[iz];
  }
}

const ZigguratNormal& ziggurat_normal() {
  static const ZigguratNormal z;
  return z;
}

}  // namespace uplim::tablegen::largemean
