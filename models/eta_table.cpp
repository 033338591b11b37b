#include "uplim/models/eta_table.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>

namespace uplim::models {

namespace {

constexpr std::size_t kNodes = AnnualEtaTable::kDegree + 1;

// cos(k pi / n), the Chebyshev-Lobatto nodes on [-1, 1], and the points
// halfway between them in angle, where a piece's series is checked.
struct ChebyshevPoints {
  std::array<double, kNodes> nodes;
  std::array<double, AnnualEtaTable::kDegree> checks;
  ChebyshevPoints() {
    const double n = static_cast<double>(AnnualEtaTable::kDegree);
    for (std::size_t k = 0; k < kNodes; ++k) {
      nodes[k] = std::cos(std::numbers::pi * static_cast<double>(k) / n);
    }
    for (std::size_t k = 0; k < checks.size(); ++k) {
      checks[k] = std::cos(std::numbers::pi * (static_cast<double>(k) + 0.5) / n);
    }
  }
};

const ChebyshevPoints& points() {
  static const ChebyshevPoints p;
  return p;
}

// The sum of c_j T_j(t), by Clenshaw's recurrence.
double clenshaw(const double* c, double t) {
  double b1 = 0, b2 = 0;
  for (std::size_t j = AnnualEtaTable::kDegree; j >= 1; --j) {
    const double b0 = c[j] + 2 * t * b1 - b2;
    b2 = b1;
    b1 = b0;
  }
  return c[0] + t * b1 - b2;
}

// The coefficients of the series through values f_k at the Lobatto nodes
// (a discrete cosine transform of the first kind), halved at both ends so
// that the series is a plain sum.
std::array<double, kNodes> coefficients_of(const std::array<double, kNodes>& f) {
  const std::size_t n = AnnualEtaTable::kDegree;
  std::array<double, kNodes> c{};
  for (std::size_t j = 0; j <= n; ++j) {
    double sum = 0;
    for (std::size_t k = 0; k <= n; ++k) {
      const double w = (k == 0 || k == n) ? 0.5 : 1.0;
      sum += w * f[k] *
             std::cos(std::numbers::pi * static_cast<double>(j * k % (2 * n)) /
                      static_cast<double>(n));
    }
    c[j] = 2 * sum / static_cast<double>(n);
  }
  c[0] *= 0.5;
  c[n] *= 0.5;
  return c;
}

}  // namespace

AnnualEtaTable::AnnualEtaTable(const Halo& halo, const LabMotion& motion) {
  if (motion.kind != LabMotion::Kind::annual_average) {
    throw ModelError("the table of eta is of the annual average only");
  }
  halo.check();
  motion.check();
  auto direct = [&](double v) { return mean_inverse_speed(halo, motion, v); };
  const auto [slow, fast] = motion.speed_range(halo);
  const double vesc = halo.escape_speed;
  const double end = vesc + fast;
  std::vector<double> kinks = {0.0, end};
  for (double k : {std::fabs(vesc - slow), std::fabs(vesc - fast), vesc + slow}) {
    if (k > 0 && k < end) kinks.push_back(k);
  }
  std::sort(kinks.begin(), kinks.end());
  kinks.erase(std::unique(kinks.begin(), kinks.end()), kinks.end());
  const double floor = kAbsolute * direct(0);
  // No piece narrower than this is halved again (it is kept as it is).
  const double narrowest = 1e-12 * end;
  const ChebyshevPoints& p = points();

  // Fits [a, b]; halves it, left half first, until the series holds.
  auto fit = [&](auto& self, double a, double b) -> void {
    const double mid = 0.5 * (a + b), half = 0.5 * (b - a);
    std::array<double, kNodes> f;
    for (std::size_t k = 0; k < kNodes; ++k) f[k] = direct(mid + half * p.nodes[k]);
    const std::array<double, kNodes> c = coefficients_of(f);
    double worst = 0;
    for (double t : p.checks) {
      const double exact = direct(mid + half * t);
      const double allowed = kRelative * std::fabs(exact) + floor;
      worst = std::max(worst, std::fabs(clenshaw(c.data(), t) - exact) / allowed);
    }
    if (worst > 0.25 && b - a > narrowest) {
      self(self, a, mid);
      self(self, mid, b);
      return;
    }
    largest_check_ = std::max(largest_check_, worst);
    edges_.push_back(b);
    coefficients_.insert(coefficients_.end(), c.begin(), c.end());
  };
  edges_.push_back(0);
  for (std::size_t i = 1; i < kinks.size(); ++i) fit(fit, kinks[i - 1], kinks[i]);
}

double AnnualEtaTable::operator()(double v_min) const {
  const double v = std::max(0.0, v_min);
  if (!(v < edges_.back())) return 0;
  const auto it = std::upper_bound(edges_.begin() + 1, edges_.end() - 1, v);
  const std::size_t i = static_cast<std::size_t>(it - edges_.begin()) - 1;
  const double a = edges_[i], b = edges_[i + 1];
  const double t = std::clamp((2 * v - a - b) / (b - a), -1.0, 1.0);
  return std::max(0.0, clenshaw(coefficients_.data() + i * kNodes, t));
}

std::shared_ptr<const AnnualEtaTable> annual_eta_table(const Halo& halo, const LabMotion& motion) {
  // Every value eta depends on (the density does not enter it).
  const Vector3 sun = motion.sun_velocity(halo);
  const std::array<double, 12> key = {halo.v0,
                                      halo.escape_speed,
                                      sun[0],
                                      sun[1],
                                      sun[2],
                                      motion.orbital_speed,
                                      motion.orbit_e1[0],
                                      motion.orbit_e1[1],
                                      motion.orbit_e1[2],
                                      motion.orbit_e2[0],
                                      motion.orbit_e2[1],
                                      motion.orbit_e2[2]};
  struct Entry {
    std::array<double, 12> key;
    std::shared_ptr<const AnnualEtaTable> table;
  };
  // A few recent tables: a curve or a band uses one, a scan over halos a few.
  constexpr std::size_t kKept = 16;
  static std::mutex mutex;
  static std::vector<Entry> cache;
  const std::lock_guard lock(mutex);
  for (const Entry& e : cache) {
    if (e.key == key) return e.table;
  }
  auto table = std::make_shared<const AnnualEtaTable>(halo, motion);
  if (cache.size() == kKept) cache.erase(cache.begin());
  cache.push_back({key, table});
  return table;
}

}  // namespace uplim::models
