// Record notation: formatted and free-form reading and writing of text lines.
//
// Every file and message of the system passes through this layer. A format
// such as "(2F9.5,3I5,I9)" is parsed once into a `Format` and reused; items to
// read are given as references (or spans of them), items to write as values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace uplim::records {

/// Outcome of one read statement. An error (a field that is not a valid
/// number) never comes back to the caller: it ends the program with a
/// diagnostic naming the file, the line, the field and what was expected.
enum class ReadOutcome { complete, end_of_file };

/// A parsed format: descriptors I, F, E, D, 1P, X, A, /, quoted text and
/// repeat counts. Parse once, keep it (for example as a function-local static).
///
///     static const uplim::records::Format line1("(2F9.5,3I5,I9)");
class Format {
 public:
  /// Parses `text`. A malformed format is a programming error and throws
  /// std::invalid_argument.
  explicit Format(std::string_view text);
  ~Format();
  Format(const Format&);
  Format& operator=(const Format&);
  Format(Format&&) noexcept;
  Format& operator=(Format&&) noexcept;

  const std::string& text() const noexcept;

  struct Parsed;  // the descriptor list; defined by the implementation
  const Parsed& parsed() const noexcept { return *parsed_; }

 private:
  std::unique_ptr<Parsed> parsed_;
};

/// A destination of a read: one scalar or a run of array elements (a span of
/// any extent, a vector or a built-in array).
class Item {
 public:
  enum class Kind { i32, i64, f32, f64 };
  Item(std::int32_t& v) noexcept : kind_(Kind::i32), ptr_(&v), count_(1) {}
  Item(std::int64_t& v) noexcept : kind_(Kind::i64), ptr_(&v), count_(1) {}
  Item(float& v) noexcept : kind_(Kind::f32), ptr_(&v), count_(1) {}
  Item(double& v) noexcept : kind_(Kind::f64), ptr_(&v), count_(1) {}
  Item(std::span<std::int32_t> v) noexcept : kind_(Kind::i32), ptr_(v.data()), count_(v.size()) {}
  Item(std::span<std::int64_t> v) noexcept : kind_(Kind::i64), ptr_(v.data()), count_(v.size()) {}
  Item(std::span<float> v) noexcept : kind_(Kind::f32), ptr_(v.data()), count_(v.size()) {}
  Item(std::span<double> v) noexcept : kind_(Kind::f64), ptr_(v.data()), count_(v.size()) {}
  template <class T, std::size_t N>
  Item(std::span<T, N> v) noexcept : Item(std::span<T>(v)) {}
  template <class T>
  Item(std::vector<T>& v) noexcept : Item(std::span<T>(v)) {}
  template <class T, std::size_t N>
  Item(T (&v)[N]) noexcept : Item(std::span<T>(v)) {}

  Kind kind() const noexcept { return kind_; }
  void* data() const noexcept { return ptr_; }
  std::size_t count() const noexcept { return count_; }

 private:
  Kind kind_;
  void* ptr_;
  std::size_t count_;
};

/// A value to write: text, an integer, a real, or a run of array elements
/// (a span of any extent, a vector or a built-in array). Integers of other
/// widths are written as 64-bit integers.
class Value {
 public:
  enum class Kind { text, i32, i64, f32, f64 };
  Value(std::string_view t) noexcept : kind_(Kind::text), text_(t) {}
  Value(const char* t) noexcept : kind_(Kind::text), text_(t) {}
  Value(const std::string& t) noexcept : kind_(Kind::text), text_(t) {}
  Value(std::int32_t v) noexcept : kind_(Kind::i32), i64_(v) {}
  Value(std::int64_t v) noexcept : kind_(Kind::i64), i64_(v) {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
           !std::is_same_v<T, std::int32_t> && !std::is_same_v<T, std::int64_t>) Value(T v)
  noexcept : kind_(Kind::i64), i64_(static_cast<std::int64_t>(v)) {}
  Value(float v) noexcept : kind_(Kind::f32), f64_(v) {}
  Value(double v) noexcept : kind_(Kind::f64), f64_(v) {}
  Value(std::span<const std::int32_t> v) noexcept
      : kind_(Kind::i32), ptr_(v.data()), count_(v.size()), array_(true) {}
  Value(std::span<const std::int64_t> v) noexcept
      : kind_(Kind::i64), ptr_(v.data()), count_(v.size()), array_(true) {}
  Value(std::span<const float> v) noexcept
      : kind_(Kind::f32), ptr_(v.data()), count_(v.size()), array_(true) {}
  Value(std::span<const double> v) noexcept
      : kind_(Kind::f64), ptr_(v.data()), count_(v.size()), array_(true) {}
  template <class T, std::size_t N>
  Value(std::span<T, N> v) noexcept : Value(std::span<const std::remove_cv_t<T>>(v)) {}
  template <class T>
  Value(const std::vector<T>& v) noexcept : Value(std::span<const T>(v)) {}
  template <class T, std::size_t N>
  requires(!std::is_same_v<std::remove_cv_t<T>, char>) Value(T (&v)[N])
  noexcept : Value(std::span<const std::remove_cv_t<T>>(v)) {}

  Kind kind() const noexcept { return kind_; }
  /// Number of elements: 1 for a scalar or a text, the span's size otherwise
  /// (which may be 0).
  std::size_t count() const noexcept { return array_ ? count_ : 1; }
  std::string_view text() const noexcept { return text_; }
  /// Element `i` (0 for a scalar) as a 64-bit integer or as a double. A real
  /// read as an integer is truncated toward zero (0 when not representable).
  std::int64_t integer(std::size_t i = 0) const noexcept;
  double real(std::size_t i = 0) const noexcept;

 private:
  Kind kind_;
  std::string_view text_{};
  std::int64_t i64_ = 0;
  double f64_ = 0;
  const void* ptr_ = nullptr;
  std::size_t count_ = 0;
  bool array_ = false;
};

/// What a TextInput opened with OnFailure::throw_error throws where one opened
/// with OnFailure::stop ends the program: what() is the same diagnostic.
class InputError : public std::runtime_error {
 public:
  InputError(std::string file, std::int64_t line, std::string rule, std::string message)
      : std::runtime_error(std::move(message)),
        file_(std::move(file)),
        line_(line),
        rule_(std::move(rule)) {}
  const std::string& file() const noexcept { return file_; }
  /// The line concerned, from 1; 0 for a failure to open or read the file.
  std::int64_t line() const noexcept { return line_; }
  /// The diagnostic without the file and line.
  const std::string& rule() const noexcept { return rule_; }

 private:
  std::string file_;
  std::int64_t line_;
  std::string rule_;
};

/// What a TextInput does when its file cannot be read or breaks a rule.
enum class OnFailure {
  stop,         ///< end the program with the diagnostic (stop_program)
  throw_error,  ///< throw InputError with the diagnostic
};

/// A text file read line by line. The whole file is read at open.
///
///     uplim::records::TextInput in("CLtable.txt");
///     static const uplim::records::Format head("(F9.5,51I3)");
///     double mean; std::int64_t counts[51];
///     if (in.read(head, {mean, std::span(counts)}) == ReadOutcome::end_of_file) ...
class TextInput {
 public:
  /// Opens `name` (relative names in the working directory). A file that is
  /// missing or cannot be read ends the program with a diagnostic that names
  /// the file and the working directory, and a non-zero exit status.
  explicit TextInput(const std::string& name, OnFailure on_failure = OnFailure::stop);
  /// Reads from text already in memory; `name` is used in diagnostics.
  static TextInput from_text(std::string name, std::string contents,
                             OnFailure on_failure = OnFailure::stop);
  ~TextInput();
  TextInput(TextInput&&) noexcept;
  TextInput& operator=(TextInput&&) noexcept;

  const std::string& name() const noexcept;
  /// Number (from 1) of the last line a read statement took, 0 before any.
  std::int64_t line() const noexcept;

  /// One formatted read statement, with reversion over as many lines as the
  /// items need. Items filled before an end of file keep their new values.
  ReadOutcome read(const Format& format, std::initializer_list<Item> items);
  /// One free-form read statement (blanks, commas, r*c, r*, empty values,
  /// slash; the rest of the last line is skipped).
  ReadOutcome read_list(std::initializer_list<Item> items);

  /// Ends the program with the diagnostic "<file>, line <n>: <what>" on
  /// standard error and a non-zero exit status (or throws InputError, see
  /// OnFailure). Loaders use it for data that breaks their rules.
  [[noreturn]] void reject(std::string_view what) const;
  /// As reject, for a given line number.
  [[noreturn]] void reject_at(std::int64_t line, std::string_view what) const;

 private:
  TextInput() = default;
  struct State;
  std::unique_ptr<State> s_;
};

/// A text output: standard output, or a file rewritten from its beginning.
class TextOutput {
 public:
  /// Standard output, where every message of the system goes.
  static TextOutput& standard_output();

  /// Opens an existing file for rewriting (the file is never created; a
  /// missing one ends the program with a diagnostic naming the file and the
  /// working directory). Each statement is written through and the file is
  /// cut after it, so the file always holds exactly the complete lines
  /// written so far and nothing older after them; a run that writes nothing
  /// leaves the file unchanged.
  static TextOutput rewrite_existing(const std::string& name);
  /// Creates or truncates a file (used by the tools that write tables).
  static TextOutput create(const std::string& name);

  ~TextOutput();
  TextOutput(TextOutput&&) noexcept;
  TextOutput& operator=(TextOutput&&) noexcept;

  /// One formatted write statement (a new line, then as many lines as the
  /// format and the items make).
  void write(const Format& format, std::initializer_list<Value> values);
  /// One free-form write statement: one line that begins with a blank.
  void write_list(std::initializer_list<Value> values);
  void flush();
  /// Closes the file, reporting a failed write as a fatal error.
  void close();

 private:
  TextOutput() = default;
  struct State;
  State& open_state() const;
  std::unique_ptr<State> s_;
};

/// Ends the program with a diagnostic that names both files, before anything
/// is written, when `output` is the same file as `input`: the same name, a
/// hard link or a symbolic link to it (same device and inode). A program that
/// reads one file and rewrites another calls it after opening its input, so
/// that it can never replace its own input with its results. A name that does
/// not exist is not the same file as anything.
///
///     uplim::records::TextInput in("ULinput");
///     uplim::records::refuse_same_file("ULinput", "ULoutput");
void refuse_same_file(const std::string& input, const std::string& output);
/// True when both names exist and are the same file (same device and inode).
bool same_file(const std::string& a, const std::string& b) noexcept;

/// The lines a formatted write statement makes, each ended by '\n'.
std::string format_record(const Format& format, std::initializer_list<Value> values);
/// The line a free-form write statement makes, ended by '\n'.
std::string list_record(std::initializer_list<Value> values);

}  // namespace uplim::records
