// Readers of the files people bring: event lists, spectra, efficiency curves.
//
// Each reader takes the whole text of a file and a name for it (the path, or
// "standard input") and returns values, or throws InputError naming the
// source, the line, the column and the value that broke a rule. They open no
// file themselves, so they can be tested and fuzzed on strings.
//
// Common rules: a UTF-8 byte-order mark at the start is dropped (UTF-16 text
// is refused); lines end with \n (a \r before it is dropped); '#' starts a
// comment to the end of the line; blank lines are skipped. A CSV line splits
// at commas, fields are trimmed of blanks and of one pair of double quotes.
// The first line is a header when its first field begins with a letter
// (after blanks and quotes; "nan" and "inf" are data); any other first line
// is data, so a line that is no number ("0.12;", a Unicode minus) is an
// error naming it, never a header dropped. Numbers are decimal (as strtod
// reads them, a leading + allowed); NaN, infinities and hexadecimal floats
// are refused.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace uplim::cli {

/// A broken input file. what() is "<source>, line <n>: <message>" (without
/// the line part when the whole file is concerned).
class InputError : public std::runtime_error {
 public:
  InputError(std::string source, std::int64_t line, const std::string& message);
  const std::string& source() const noexcept { return source_; }
  /// From 1; 0 when no single line is concerned (an empty file).
  std::int64_t line() const noexcept { return line_; }

 private:
  std::string source_;
  std::int64_t line_;
};

/// The rows of a CSV text: the header (empty when the first line is data, see
/// above) and the fields of each data row with its line number.
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::int64_t> lines;
  /// The index of the column named `name` (exact, else ignoring case), or -1.
  std::ptrdiff_t column(std::string_view name) const;
};

/// Splits `text` into rows; every data row must have as many fields as the
/// header (or as the first row, without a header).
CsvTable parse_csv(std::string_view text, std::string_view source);

/// Reads a field as a finite number; throws InputError naming the line,
/// the column (when it has a name) and the field.
double parse_number(std::string_view field, std::string_view source, std::int64_t line,
                    std::string_view column = {});

/// One column of numbers with the line each came from.
struct NumberColumn {
  std::vector<double> values;
  std::vector<std::int64_t> lines;
  std::string column;  ///< its header name, empty for one number a line
};

/// Reads the whole of `text` as a plain, finite decimal number ("2", "-0.5",
/// "1e-45"): the syntax of every number in a data file or an option, without
/// hexadecimal floats, "inf" or "nan". False when it is not one.
bool read_plain_number(std::string_view text, double& value);

/// What the messages of read_number_column tell the user to do: the option
/// that chooses the column, and what to give instead of an empty file.
struct ColumnHints {
  std::string_view option = "--column";
  std::string_view if_empty;  ///< "give --no-events for ...", or nothing
};

/// Numbers from one number a line, or from the column `column` of a CSV file
/// with a header (`column` may be empty when the file has one column only).
/// Throws InputError for an empty file, a header without values, a missing
/// column, more than one number on a line without a header, or a field that
/// is not a finite number.
///
///     auto events = read_number_column("energy,weight\n3.1,1\n7.5,1\n", "events.csv", "energy");
///     // events.values == {3.1, 7.5}
NumberColumn read_number_column(std::string_view text, std::string_view source,
                                std::string_view column = {}, const ColumnHints& hints = {});

/// One tabulated spectrum as read (unchecked beyond numbers).
struct SpectrumTable {
  std::string name;
  double mass = std::nan("");  ///< NaN when the file gives none
  std::vector<double> energy, rate;
  std::int64_t line = 0;  ///< line of its first point (long form) or of the header (wide form)
};

/// The mass in a wide column name: the number after the last '=' ("mass=10",
/// "m=10GeV"), or the whole name when it is a number with an optional unit
/// ("50", "50GeV", "50 GeV"); NaN otherwise ("model1").
double mass_from_name(std::string_view name);

/// Spectra from a CSV file with a header, in either form:
///  - long: columns model, energy, rate (any order, names ignoring case) and
///    optionally mass (constant per model); one row per point, each model's
///    energies increasing.
///  - wide (no model column): a column energy and one rate column per model,
///    named by its header; the mass is parsed from the name
///    (mass_from_name). A single spectrum is the file "energy,rate".
/// Throws InputError for a missing header or column, a field that is not a
/// finite number, an energy that does not increase, a mass that changes
/// within a model.
std::vector<SpectrumTable> read_spectra(std::string_view text, std::string_view source);

/// An efficiency curve: two columns (energy, efficiency), with or without a
/// header (with one, the columns named energy and efficiency, else the first
/// two). Efficiencies must lie in [0, 1] and energies increase.
SpectrumTable read_efficiency(std::string_view text, std::string_view source);

}  // namespace uplim::cli
