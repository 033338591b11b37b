// Errors of the reentrant core. Nothing in the core writes to standard output
// or ends the process: a broken table file throws TableError, an argument
// outside its domain throws an InvalidArgument subclass whose message names
// the value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace uplim {

/// A table file that is missing, unreadable, short, or breaks a rule of its
/// table. what() is the diagnostic the faithful routines print before they end
/// the program, for example "CMaxf.txt, line 1: ncl = 41 is outside 2..40".
///
///     try {
///       auto tables = uplim::TableSet::load("my-tables");
///     } catch (const uplim::TableError& e) {
///       std::cerr << e.what() << '\n';  // e.file(), e.line(), e.rule()
///     }
class TableError : public std::runtime_error {
 public:
  TableError(std::filesystem::path file, std::int64_t line, std::string rule, std::string message);
  /// The file as it was opened (the folder joined with the file name).
  const std::filesystem::path& file() const noexcept { return file_; }
  /// The line that breaks the rule, from 1; 0 when no line is concerned (a
  /// file that cannot be opened or read).
  std::int64_t line() const noexcept { return line_; }
  /// What was expected, without the file and line.
  const std::string& rule() const noexcept { return rule_; }

 private:
  std::filesystem::path file_;
  std::int64_t line_;
  std::string rule_;
};

/// Tables whose MANIFEST.txt says they are preliminary (a quick or
/// scaled-down run of the generator), refused unless
/// TableOptions::allow_preliminary: limits from them do not have their stated
/// coverage. file() is the manifest, line() its profile line.
class PreliminaryTables : public TableError {
 public:
  PreliminaryTables(std::filesystem::path manifest, std::string finding);
  /// "the tables in data-quick are preliminary (data-quick/MANIFEST.txt says
  /// profile: quick)": what() without its advice on how to accept them.
  const std::string& finding() const noexcept { return finding_; }

 private:
  std::string finding_;
};

/// An argument outside the domain of a core function. Each subclass names the
/// argument; the message names the value.
class InvalidArgument : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// A confidence level outside 0.8 .. 0.995 (or outside the grid of the
/// threshold table in use), or not a number.
class InvalidConfidenceLevel : public InvalidArgument {
 public:
  InvalidConfidenceLevel(double cl, std::string message);
  explicit InvalidConfidenceLevel(double cl);
  /// A level inside 0.8 .. 0.995 that the threshold table in use does not cover.
  static InvalidConfidenceLevel outside_table(double cl);
  double value() const noexcept { return value_; }

 private:
  double value_;
};

/// A smallest admissible width that is not one of kMinWidths, or a selector
/// outside 1..7 (or outside the columns of the threshold table in use).
class InvalidMinWidth : public InvalidArgument {
 public:
  explicit InvalidMinWidth(double min_width);
  /// A selector (1..7) outside the columns of the threshold table.
  static InvalidMinWidth selector(std::int64_t selector);
  double value() const noexcept { return value_; }

 private:
  InvalidMinWidth(double value, std::string message);
  double value_;
};

/// An event fraction that is not a number, outside [0, 1], or below the one
/// before it; index() is the event's number from 1 (as in fsig[1..N]).
class InvalidEvents : public InvalidArgument {
 public:
  enum class Which { signal, background };
  InvalidEvents(Which which, std::int64_t index, double value, std::string rule);
  Which which() const noexcept { return which_; }
  std::int64_t index() const noexcept { return index_; }
  double value() const noexcept { return value_; }

 private:
  Which which_;
  std::int64_t index_;
  double value_;
};

/// A background mean that is negative or not a number, or background
/// fractions whose count is not the number of events.
class InvalidBackground : public InvalidArgument {
 public:
  explicit InvalidBackground(double mean);
  InvalidBackground(std::string message, double mean);
  double value() const noexcept { return value_; }

 private:
  double value_;
};

}  // namespace uplim
