/*
 * Integrates a function adaptively over a chain of intervals. Each interval first gets one
 * 21-point rule with an error estimate; the piece with the largest error is then halved repeatedly
 * until the summed error meets the requested accuracy, the number of pieces reaches its limit, or
 * no piece can be halved. Running out of pieces is not an error, so callers have to look at
 * converged.
 */
#include "uplim/analysis/quadrature.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "number_text.hpp"

namespace uplim::analysis {

namespace {

// The 21-point Kronrod rule on [-1, 1] (nodes xk[0..9] and their negatives,
// and 0) and the 10-point Gauss rule on its odd nodes xk[1], xk[3], ...,
// xk[9]. The tests check that they integrate polynomials of degree 31 and 19
// exactly.
constexpr std::array<double, 11> kKronrodNodes = {0.995657163025808080735527280689003,
                                                  0.973906528517171720077964012084452,
                                                  0.930157491355708226001207180059508,
                                                  0.865063366688984510732096688423493,
                                                  0.780817726586416897063717578345042,
                                                  0.679409568299024406234327365114874,
                                                  0.562757134668604683339000099272694,
                                                  0.433395394129247190799265943165784,
                                                  0.294392862701460198131126603103866,
                                                  0.148874338981631210884826001129720,
                                                  0.0};
// In the order of kKronrodNodes: each of the first ten weights serves a node and its negative, the
// last one the centre.
constexpr std::array<double, 11> kKronrodWeights = {
    0.011694638867371874278064396062192, 0.032558162307964727478818972459390,
    0.054755896574351996031381300244580, 0.075039674810919952767043140916190,
    0.093125454583697605535065465083366, 0.109387158802297641899210590325805,
    0.123491976262065851077600725725270, 0.134709217311473325928054001771707,
    0.142775938577060080797094273138717, 0.147739104901338491374841515972068,
    0.149445554002916905664936468389821};
// Entry i belongs to node xk[2i + 1], hence the index j / 2 for odd j in rule21.
constexpr std::array<double, 5> kGaussWeights = {
    0.066671344308688137593568809893332, 0.149451349150580593145776339657697,
    0.219086362515982043995534934228163, 0.269266719309996355091226921569469,
    0.295524224714752870173892994651338};

// An interval [a, b] with its integral and the error estimate that decides when it is halved.
struct Piece {
  double a, b, value, error;
};

using detail::number;

// One 21-point rule on [a, b] with its error estimate: the difference of the
// Kronrod and Gauss sums, scaled as the integrand's variation over the piece
// suggests, and never below the rounding error of the sum.
Piece rule21(const Integrand& f, double a, double b, std::array<double, 21>& x,
             std::array<double, 21>& y) {
  const double centre = 0.5 * (a + b);
  const double half = 0.5 * (b - a);
  // Node j goes to slots 2j and 2j + 1, left and right of the centre, which takes slot 20. The
  // points handed to f are therefore not ascending.
  for (std::size_t j = 0; j < 10; ++j) {
    x[2 * j] = centre - half * kKronrodNodes[j];
    x[2 * j + 1] = centre + half * kKronrodNodes[j];
  }
  x[20] = centre;
  f(x, y);
  for (std::size_t i = 0; i < 21; ++i) {
    // A single NaN or infinity would spoil the totals and the ordering of the heap, so it stops
    // the integration and names the point.
    if (!std::isfinite(y[i])) {
      throw std::invalid_argument("integrand is " + number(y[i]) + " at " + number(x[i]) +
                                  ", not a finite number");
    }
  }
  const double fc = y[20];
  double kronrod = kKronrodWeights[10] * fc;
  double gauss = 0;
  double absolute = std::abs(kronrod);
  for (std::size_t j = 0; j < 10; ++j) {
    const double pair = y[2 * j] + y[2 * j + 1];
    kronrod += kKronrodWeights[j] * pair;
    absolute += kKronrodWeights[j] * (std::abs(y[2 * j]) + std::abs(y[2 * j + 1]));
    // The Gauss rule reuses values already computed, so the error estimate costs no further
    // evaluations. It has no centre node, which is why its sum starts at 0.
    if (j % 2 == 1) gauss += kGaussWeights[j / 2] * pair;
  }
  // The weighted sum covers [-1, 1], of length 2, so half of it is the integrand's mean over the
  // piece.
  const double mean = 0.5 * kronrod;
  double variation = kKronrodWeights[10] * std::abs(fc - mean);
  for (std::size_t j = 0; j < 10; ++j) {
    variation += kKronrodWeights[j] * (std::abs(y[2 * j] - mean) + std::abs(y[2 * j + 1] - mean));
  }
  const double h = std::abs(half);
  absolute *= h;
  variation *= h;
  double error = std::abs((kronrod - gauss) * half);
  // With a variation of 1, a raw difference of 1e-4 becomes (200 * 1e-4)^1.5, about 0.0028, and
  // one of 0.005 or more is capped at the variation itself. The guard avoids dividing by zero for
  // a constant integrand.
  if (variation != 0 && error != 0)
    error = variation * std::min(1.0, std::pow(200 * error / variation, 1.5));
  constexpr double eps = std::numeric_limits<double>::epsilon();
  // The floor is about 1.1e-14 of the integral of |f|, so halving cannot meet a tighter relative
  // accuracy. It is skipped where the floor itself would drop below the smallest normal double.
  if (absolute > std::numeric_limits<double>::min() / (50 * eps))
    error = std::max(50 * eps * absolute, error);
  return {a, b, kronrod * half, error};
}

// Puts the piece with the largest error at the front of the standard heap.
bool by_error(const Piece& p, const Piece& q) {
  return p.error < q.error;
}

}  // namespace

// The first and last points are the limits of integration; those between force piece boundaries,
// which helps where the integrand has a kink or a jump. They must be ascending, but repeats are
// allowed.
QuadratureResult integrate(const Integrand& f, std::span<const double> points, Accuracy accuracy,
                           std::size_t max_intervals) {
  if (points.size() < 2) throw std::invalid_argument("an integral needs at least two points");
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!std::isfinite(points[i]) || (i > 0 && points[i] < points[i - 1])) {
      throw std::invalid_argument("integration points must be finite and ascending (point " +
                                  std::to_string(i + 1) + ": " + number(points[i]) + ")");
    }
  }
  std::array<double, 21> x{}, y{};
  std::vector<Piece> heap;  // the pieces that may still be halved, a max-heap by error
  std::vector<Piece> done;  // pieces too small to halve
  QuadratureResult result;
  for (std::size_t i = 1; i < points.size(); ++i) {
    // Equal neighbours span nothing and are skipped. If all points are equal there are no pieces
    // and the integral is 0.
    if (!(points[i] > points[i - 1])) continue;
    heap.push_back(rule21(f, points[i - 1], points[i], x, y));
    result.evaluations += 21;
  }
  std::make_heap(heap.begin(), heap.end(), by_error);
  auto totals = [&] {
    double value = 0, error = 0;
    for (const Piece& p : heap) value += p.value, error += p.error;
    for (const Piece& p : done) value += p.value, error += p.error;
    return std::pair{value, error};
  };
  // Meeting either the absolute or the relative target is enough.
  auto met = [&](double value, double error) {
    return error <= std::max(accuracy.absolute, accuracy.relative * std::abs(value));
  };
  auto [value, error] = totals();
  // A halving turns one piece into two, so the count grows by one each time. The limit does not
  // restrict the initial pieces, one per non-empty interval.
  while (!met(value, error) && !heap.empty() && heap.size() + done.size() < max_intervals) {
    std::pop_heap(heap.begin(), heap.end(), by_error);
    const Piece worst = heap.back();
    heap.pop_back();
    const double mid = 0.5 * (worst.a + worst.b);
    // When a and b are neighbouring doubles the midpoint rounds onto one of them. The piece is set
    // aside, still counted in the totals, and the next worst gets its turn; put back on the heap
    // it would be picked forever.
    if (!(mid > worst.a && mid < worst.b)) {
      done.push_back(worst);
      continue;
    }
    const Piece left = rule21(f, worst.a, mid, x, y);
    const Piece right = rule21(f, mid, worst.b, x, y);
    result.evaluations += 42;
    // Swaps the old piece's share for its halves' instead of summing all the pieces again at each
    // step.
    value += left.value + right.value - worst.value;
    error += left.error + right.error - worst.error;
    for (const Piece& p : {left, right}) {
      heap.push_back(p);
      std::push_heap(heap.begin(), heap.end(), by_error);
    }
  }
  // The running sums drift by rounding; the result is the sum of the pieces.
  std::tie(value, error) = totals();
  result.value = value;
  result.error = error;
  result.intervals = heap.size() + done.size();
  // Judged again on the fresh sums, which may differ slightly from the running ones that ended the
  // loop.
  result.converged = met(value, error);
  return result;
}

// Adapts a function of one number to the batch form, calling it point by point.
QuadratureResult integrate(const std::function<double(double)>& f, std::span<const double> points,
                           Accuracy accuracy, std::size_t max_intervals) {
  return integrate(
      [&f](std::span<const double> x, std::span<double> y) {
        for (std::size_t i = 0; i < x.size(); ++i) y[i] = f(x[i]);
      },
      points, accuracy, max_intervals);
}

}  // namespace uplim::analysis
