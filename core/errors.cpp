// The exceptions of the core and their messages.
#include "uplim/core/errors.hpp"

#include <charconv>
#include <string>

namespace uplim {
namespace {

// The shortest text that reads back as the same double.
std::string number(double v) {
  // The shortest round-trip form of a double takes at most 24 characters, as in
  // -2.2250738585072014e-308, so 40 always suffice and the error code needs no check.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating null; r.ptr marks the end of the text.
  return std::string(buf, r.ptr);
}

}  // namespace

// what() returns message exactly as passed: file, line and rule are only stored for the accessors,
// so a caller that wants them in the text must put them there.
TableError::TableError(std::filesystem::path file, std::int64_t line, std::string rule,
                       std::string message)
    : std::runtime_error(std::move(message)),
      file_(std::move(file)),
      line_(line),
      rule_(std::move(rule)) {}

// The base is built before finding_, so its message copies finding first and the move comes last;
// moving earlier would leave the message without it.
PreliminaryTables::PreliminaryTables(std::filesystem::path manifest, std::string finding)
    : TableError(std::move(manifest), 0, "production tables (profile production at scale 1)",
                 finding +
                     ": limits from them do not have their stated coverage. Use production "
                     "tables, or allow_preliminary to use these anyway"),
      finding_(std::move(finding)) {}

// The range is not tested here: whoever throws has already decided, and a NaN is printed as text
// like any other value.
InvalidConfidenceLevel::InvalidConfidenceLevel(double cl)
    : InvalidArgument("confidence level " + number(cl) +
                      " is outside the permissible range 0.8 to 0.995"),
      value_(cl) {}

InvalidConfidenceLevel::InvalidConfidenceLevel(double cl, std::string message)
    : InvalidArgument(std::move(message)), value_(cl) {}

// Goes through the two-argument constructor, because the one-argument form would blame the fixed
// range instead of the table's grid.
InvalidConfidenceLevel InvalidConfidenceLevel::outside_table(double cl) {
  return InvalidConfidenceLevel(
      cl, "confidence level " + number(cl) + " is outside the grid of the threshold table");
}

InvalidMinWidth::InvalidMinWidth(double min_width)
    : InvalidArgument("smallest width " + number(min_width) +
                      " is not one of 0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5"),
      value_(min_width) {}

InvalidMinWidth::InvalidMinWidth(double value, std::string message)
    : InvalidArgument(std::move(message)), value_(value) {}

// value() then holds the selector itself, not a width: selector 9 gives 9.0.
InvalidMinWidth InvalidMinWidth::selector(std::int64_t selector) {
  return InvalidMinWidth(static_cast<double>(selector),
                         "width selector " + std::to_string(selector) +
                             " is outside the columns of the threshold table");
}

// index is printed unchanged, so callers pass it counted from 1, as order_events does. A
// background value of 1.5 in second place reads "background fraction of event 2 is 1.5: " followed
// by the rule.
InvalidEvents::InvalidEvents(Which which, std::int64_t index, double value, std::string rule)
    : InvalidArgument(std::string(which == Which::signal ? "signal" : "background") +
                      " fraction of event " + std::to_string(index) + " is " + number(value) +
                      ": " + rule),
      which_(which),
      index_(index),
      value_(value) {}

InvalidBackground::InvalidBackground(double mean)
    : InvalidArgument("background mean " + number(mean) + " is not a number at or above 0"),
      value_(mean) {}

InvalidBackground::InvalidBackground(std::string message, double mean)
    : InvalidArgument(std::move(message)), value_(mean) {}

}  // namespace uplim
