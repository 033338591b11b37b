// A LimitRequest over numpy arrays: the arrays must outlive the request.
#pragma once

#include <pybind11/numpy.h>

#include <optional>
#include <span>
#include <string>

#include "uplim/core/limit.hpp"

namespace uplim::python {

using DoubleArray =
    pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;

// Views the array's memory without copying. The c_style flag of DoubleArray guarantees contiguous
// elements, so pointer and size describe them fully; a strided or integer input has been converted
// to a new array by then.
inline std::span<const double> as_span(const DoubleArray& a, const char* name) {
  if (a.ndim() != 1) throw pybind11::value_error(std::string(name) + " must be one-dimensional");
  return {a.data(), static_cast<std::size_t>(a.size())};
}

inline LimitRequest make_request(const DoubleArray& fractions, double cl, double min_width,
                                 double background_mean,
                                 const std::optional<DoubleArray>& background_fractions) {
  LimitRequest request;
  request.cl = cl;
  request.min_width = min_width;
  request.fractions = as_span(fractions, "fractions");
  request.background_mean = background_mean;
  // None leaves the span as LimitRequest initialises it. Neither the fractions' range nor matching
  // lengths are checked here.
  if (background_fractions) {
    request.background_fractions = as_span(*background_fractions, "background_fractions");
  }
  return request;
}

}  // namespace uplim::python
