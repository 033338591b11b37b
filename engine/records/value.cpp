// Element access of a value to write.
#include <cmath>
#include <cstdint>

#include "uplim/faithful/records.hpp"

namespace uplim::records {

// Integer kinds are read directly, while floating kinds go through real() and are truncated toward
// zero, so -2.7 gives -2. A single value ignores i; for an array, i must lie within it.
std::int64_t Value::integer(std::size_t i) const noexcept {
  if (!array_) {
    if (kind_ == Kind::i32 || kind_ == Kind::i64) return i64_;
    if (kind_ == Kind::text) return 0;
  }
  switch (kind_) {
    case Kind::i32:
      return static_cast<const std::int32_t*>(ptr_)[i];
    case Kind::i64:
      return static_cast<const std::int64_t*>(ptr_)[i];
    default:
      break;
  }
  // Floating kinds and text arrays get here; NaN fails the comparison below and so gives 0, as
  // infinities do.
  double r = real(i);
  // 2^63 bounds the values that truncate to a 64-bit integer.
  if (!(std::fabs(r) < 9223372036854775808.0)) return 0;
  return static_cast<std::int64_t>(r);
}

double Value::real(std::size_t i) const noexcept {
  if (!array_) {
    switch (kind_) {
      case Kind::i32:
      case Kind::i64:
        // A single i32 is also held in the 64-bit field.
        return static_cast<double>(i64_);
      case Kind::f32:
      case Kind::f64:
        return f64_;
      case Kind::text:
        return 0;
    }
  }
  switch (kind_) {
    case Kind::i32:
      return static_cast<const std::int32_t*>(ptr_)[i];
    case Kind::i64:
      // Magnitudes above 2^53 may round here, which integer() avoids by reading the element
      // itself.
      return static_cast<double>(static_cast<const std::int64_t*>(ptr_)[i]);
    case Kind::f32:
      return static_cast<const float*>(ptr_)[i];
    case Kind::f64:
      return static_cast<const double*>(ptr_)[i];
    // Text arrays give 0 without ptr_ being read.
    case Kind::text:
      break;
  }
  return 0;
}

}  // namespace uplim::records
