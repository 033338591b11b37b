// The limit is the largest root: the largest total mean at which the objective
// changes from <= 0 to > 0 inside the search bracket. Every mean above it is
// excluded, and the true mean lies at or below it whenever the objective is
// <= 0 there, which is what makes the limit cover.
//
// A root search over the whole bracket finds some sign change, not
// necessarily the largest. The objective is continuous and, away from small
// means, increasing between a few known means ("cuts") where the level and
// threshold routines change from one table to another and the objective can
// jump in either direction. A jump down just above the root found, followed by
// a rise, makes a second pair of sign changes above it. So, working down from
// the top of the bracket, each cut above the root is examined: the objective
// just above the cut and at the cut itself (which the lower routine serves)
// tell whether the largest sign change lies in the piece above the cut, at the
// jump, or lower down. Two evaluations per cut above the root are enough when
// the result does not move, and nothing is evaluated when no cut lies between
// the root and the top of the bracket.
//
// Self-contained: the objective is any callable F(mu, I) as the root finder
// takes it, so that the search of UpperLim and any other caller can share it.
// It prints nothing; a failure of the root finder is returned to be reported.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "uplim/detail/rzero_impl.hpp"

namespace uplim::detail {

struct LargestRoot {
  double root = 0;             // the largest root found
  bool moved = false;          // root is not the plain search's
  bool search_failed = false;  // the root finder failed above a cut; root is the plain one
  RootFailure failure = RootFailure::none;  // how, for the caller to report
  std::int64_t evaluations =
      0;  // direct evaluations of the objective, the root finder's not counted
};

/// The largest sign change from <= 0 to > 0 of `objective` in [lower, upper],
/// given the root `plain_root` that a search of the whole bracket returned to
/// within `plain_accuracy` (a jump at a cut that close above it is the sign
/// change that search found, and the root stays).
/// `cuts`, ascending, are the means at which the objective may jump; at a cut
/// itself the objective takes its value from below. The objective is taken
/// to be > 0 at `upper` (the plain search had a sign change to find). A move
/// into the piece above a cut solves there with the root finder, with the
/// tolerance `eps` and at most `max_calls` counted calls.
template <class Objective>
LargestRoot largest_root(Objective&& objective, double lower, double upper, double plain_root,
                         double plain_accuracy, std::span<const double> cuts, double eps,
                         std::int32_t max_calls) {
  constexpr std::int64_t kDirect = 1;
  LargestRoot result;
  result.root = plain_root;
  double top = upper;  // the objective is > 0 at top
  for (auto c = cuts.rbegin(); c != cuts.rend(); ++c) {
    const double cut = *c;
    if (!(cut > plain_root && cut > lower && cut < top)) continue;
    const double above = std::nextafter(cut, std::numeric_limits<double>::infinity());
    ++result.evaluations;
    if (objective(above, kDirect) <= 0) {
      // A rise between the cut and the top of the piece.
      double root = 0, accuracy = 0;
      const double a = above, b = top;
      result.failure = find_root(a, b, root, accuracy, eps, max_calls, objective);
      if (accuracy < 0) {
        result.search_failed = true;
        return result;
      }
      result.root = root;
      result.moved = root != plain_root;
      return result;
    }
    ++result.evaluations;
    if (objective(cut, kDirect) <= 0) {
      // The jump at the cut is the sign change: every mean above it is
      // excluded. The plain search converges on such a jump from below.
      if (cut - plain_root > plain_accuracy) {
        result.root = cut;
        result.moved = true;
      }
      return result;
    }
    top = cut;
  }
  return result;
}

}  // namespace uplim::detail
