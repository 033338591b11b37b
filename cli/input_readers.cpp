#include "input_readers.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>

namespace uplim::cli {

namespace {

// Strips blanks first and then one pair of enclosing quotes, so blanks inside the quotes stay: `
// " a b" ` gives ` a b`. The size check keeps a lone quote from being taken for a pair. The result
// is a view into the caller's text and lives no longer than that.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// The sizes are compared first because std::equal reads as many characters from b as a has.
// tolower is undefined for negative values, which a plain char can hold for bytes above 127, hence
// the casts.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A field shown in a message: quoted, cut short if very long.
std::string shown(std::string_view field) {
  std::string s(field.substr(0, 60));
  if (field.size() > 60) s += "...";
  return "'" + s + "'";
}

// Reads the whole field as a number; false if it is not one (or not finite).
bool to_number(std::string_view field, double& value) {
  // The length limit refuses overlong fields before they are copied. On every failure `value` is
  // left as it was.
  if (field.empty() || field.size() > 400) return false;
  std::string text(field);
  // strtod skips leading blanks by itself, so fields that hold blanks have to be refused
  // beforehand.
  if (text.find_first_of(" \t") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use. If that is not the end of the field, as in
  // "12abc", the field is not a number.
  if (end != text.c_str() + text.size()) return false;
  // strtod reads "nan", "inf" and hexadecimal floats: only plain finite
  // decimals are numbers here. Underflow to a tiny value is fine.
  for (char c : text) {
    // The exponent's letter is the one allowed: "1e5" passes, while "0x10" fails at the x.
    if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') return false;
  }
  // Catches overflow: "1e999" is read whole and holds no other letter, but strtod returns infinity
  // for it.
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

// A field strtod reads whole, "nan" and "inf" included: such a first line is
// data (and its NaN an error), never a header.
bool reads_as_number(std::string_view field) {
  if (field.empty() || field.size() > 400) return false;
  const std::string text(field);
  char* end = nullptr;
  (void)std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

// Whether `s` begins with a letter: an ASCII letter, or a letter of the
// Latin, Greek or Cyrillic blocks in UTF-8 (column names such as "µ" or
// "Énergie"). A Unicode minus or other punctuation is no letter.
bool begins_with_letter(std::string_view s) {
  if (s.empty()) return false;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return std::isalpha(c) != 0;
  if ((c & 0xE0) != 0xC0 || s.size() < 2) return false;  // letters up to U+07FF only
  const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[1]) & 0x3Fu);
  if (code == 0xAA || code == 0xB5 || code == 0xBA) return true;           // ª, µ, º
  if (code >= 0xC0 && code <= 0x24F) return code != 0xD7 && code != 0xF7;  // not × ÷
  return code >= 0x370 && code <= 0x4FF;
}

// A header is a first line whose first field begins with a letter, after
// blanks and quotes (and is not "nan" or "inf"). Any other first line is
// data, so that a line the reader cannot read is an error, never a header
// quietly dropped.
bool is_header(const std::vector<std::string>& fields) {
  std::string_view first = fields.front();
  while (!first.empty() && (first.front() == ' ' || first.front() == '\t' || first.front() == '"' ||
                            first.front() == '\'')) {
    first.remove_prefix(1);
  }
  return begins_with_letter(first) && !reads_as_number(fields.front());
}

// What a field that is no number may have meant, for the message.
std::string not_a_number_hint(std::string_view field) {
  if (field.find("\xE2\x88\x92") != std::string_view::npos) {
    return " (it holds a Unicode minus sign; write the ASCII '-')";
  }
  if (field.find(';') != std::string_view::npos) {
    return " (fields are separated by commas, not ';')";
  }
  if (field.find_first_of(" \t") != std::string_view::npos) {
    return " (one number a line; CSV fields are separated by commas)";
  }
  return "";
}

// A UTF-8 byte-order mark is no part of the text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// n commas give n + 1 fields, so "a,,b" has an empty middle field and a comma at the end adds an
// empty last one. Splitting comes before the quotes are removed, so a comma separates fields even
// between quotes.
std::vector<std::string> split_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    fields.emplace_back(trim(line.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Lists the column names for error messages, separated by ", "; an empty list gives an empty
// string.
std::string join(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

}  // namespace

bool read_plain_number(std::string_view text, double& value) {
  return to_number(text, value);
}

// Line numbers start at 1; 0 means the file as a whole, and the message then names the source
// alone. The base class is initialized before the members, so the message is built while `source`
// still holds its text and only then is it moved.
InputError::InputError(std::string source, std::int64_t line, const std::string& message)
    : std::runtime_error(line > 0 ? source + ", line " + std::to_string(line) + ": " + message
                                  : source + ": " + message),
      source_(std::move(source)),
      line_(line) {}

// An exact match anywhere wins over one that differs in case: with the header "Rate,rate", the
// name "rate" gives column 1 and "RATE" gives column 0. Returns -1 if there is no such column,
// which callers have to test before the cast to an index.
std::ptrdiff_t CsvTable::column(std::string_view name) const {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return static_cast<std::ptrdiff_t>(i);
  }
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (equal_ignoring_case(header[i], name)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

CsvTable parse_csv(std::string_view text, std::string_view source) {
  CsvTable table;
  const std::string src(source);
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
    throw InputError(src, 0, "the file is UTF-16 text: save it as UTF-8 (or plain ASCII)");
  }
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::int64_t line_number = 0;
  std::size_t start = 0;
  bool first = true;
  std::size_t width = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (line.find('\0') != std::string_view::npos) {
      throw InputError(src, line_number, "holds a NUL byte: not a text file");
    }
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim(line).empty()) continue;
    std::vector<std::string> fields = split_fields(line);
    if (first) {
      first = false;
      width = fields.size();
      if (is_header(fields)) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (fields[i].empty()) {
            throw InputError(src, line_number,
                             "header column " + std::to_string(i + 1) + " has no name");
          }
        }
        table.header = std::move(fields);
        continue;
      }
      // No header: the line is data, and every field of it a number.
      for (const std::string& field : fields) parse_number(field, source, line_number);
    }
    if (fields.size() != width) {
      throw InputError(
          src, line_number,
          "expected " + std::to_string(width) + (width == 1 ? " field" : " fields") +
              (table.header.empty() ? " (as on the first line)" : " (as in the header)") +
              ", found " + std::to_string(fields.size()) +
              (line.find(';') != std::string_view::npos
                   ? " (fields are separated by commas, not ';')"
                   : ""));
    }
    table.rows.push_back(std::move(fields));
    table.lines.push_back(line_number);
  }
  return table;
}

double parse_number(std::string_view field, std::string_view source, std::int64_t line,
                    std::string_view column) {
  double v = 0;
  if (to_number(field, v)) return v;
  std::string where = column.empty() ? "" : "column " + std::string(column) + ": ";
  if (field.empty())
    throw InputError(std::string(source), line, where + "empty field, expected a number");
  throw InputError(std::string(source), line,
                   where + shown(field) + " is not a finite number" + not_a_number_hint(field));
}

NumberColumn read_number_column(std::string_view text, std::string_view source,
                                std::string_view column, const ColumnHints& hints) {
  const std::string option(hints.option);
  const std::string if_empty =
      hints.if_empty.empty() ? "" : " (" + std::string(hints.if_empty) + ")";
  const std::string src(source);
  const CsvTable table = parse_csv(text, source);
  NumberColumn out;
  std::size_t index = 0;
  if (table.header.empty()) {
    if (table.rows.empty()) throw InputError(src, 0, "the file is empty: no values" + if_empty);
    if (!column.empty()) {
      throw InputError(src, table.lines.front(),
                       option + " " + std::string(column) +
                           " needs a header line naming the columns; the file has none");
    }
    if (table.rows.front().size() != 1) {
      throw InputError(src, table.lines.front(),
                       "expected one number a line, found " +
                           std::to_string(table.rows.front().size()) +
                           " fields (for a CSV file, add a header and choose with " + option + ")");
    }
  } else {
    if (column.empty()) {
      if (table.header.size() != 1) {
        throw InputError(
            src, 1,
            "the file has several columns (" + join(table.header) + "): choose one with " + option);
      }
    } else {
      const auto c = table.column(column);
      if (c < 0) {
        throw InputError(src, 0,
                         "no column named '" + std::string(column) + "' (the columns are " +
                             join(table.header) + ")");
      }
      index = static_cast<std::size_t>(c);
    }
    out.column = table.header[index];
    if (table.rows.empty()) {
      throw InputError(src, 0, "the file has a header but no values" + if_empty);
    }
  }
  out.values.reserve(table.rows.size());
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    out.values.push_back(parse_number(table.rows[r][index], source, table.lines[r], out.column));
    out.lines.push_back(table.lines[r]);
  }
  return out;
}

// Finds the mass in a column name: "50GeV" and "m=50 GeV" both give 50. Failing to find one is no
// error; the result is NaN, which stands for an unknown mass.
double mass_from_name(std::string_view name) {
  name = trim(name);
  std::string_view number_part = name;
  // The last '=' counts, so in "a=1,m=50" the text to read is "50". Without one, the name itself
  // has to start with the number.
  if (const auto eq = name.rfind('='); eq != std::string_view::npos) {
    number_part = trim(name.substr(eq + 1));
  }
  // The longest leading piece that strtod reads, followed by a unit of
  // letters only (or nothing).
  std::string text(number_part);
  // A name that ends in '=' leaves nothing to read.
  if (text.empty()) return std::nan("");
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(v)) return std::nan("");
  std::string_view unit =
      trim(std::string_view(text).substr(static_cast<std::size_t>(end - text.c_str())));
  // Letters and slashes are accepted as a unit, as in "GeV/c"; other text means that the number
  // was not a mass, as in "50-100".
  for (char c : unit) {
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '/') return std::nan("");
  }
  // "nan", "inf" and hexadecimal prefixes are not masses.
  for (char c : std::string_view(text).substr(0, static_cast<std::size_t>(end - text.c_str()))) {
    // Looks at the part strtod has read: "0x1A" is read as 26 but holds an x, so it gives NaN.
    if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') return std::nan("");
  }
  return v;
}

namespace {

// To be called before the point is added, as it compares with the last energy stored. The first
// point passes, and an equal energy is refused along with a smaller one.
void check_increasing(const SpectrumTable& s, double e, std::string_view source,
                      std::int64_t line) {
  if (!s.energy.empty() && !(e > s.energy.back())) {
    throw InputError(std::string(source), line,
                     "energy " + std::to_string(e) + " of '" + s.name +
                         "' does not increase (previous " + std::to_string(s.energy.back()) +
                         "): list each spectrum's points in increasing energy, once each");
  }
}

}  // namespace

std::vector<SpectrumTable> read_spectra(std::string_view text, std::string_view source) {
  const std::string src(source);
  const CsvTable table = parse_csv(text, source);
  if (table.header.empty()) {
    if (table.rows.empty()) throw InputError(src, 0, "the file is empty: no spectra");
    throw InputError(src, table.lines.front(),
                     "a spectrum file needs a header: model,energy,rate (long form) or "
                     "energy,<model1>,<model2>,... (wide form)");
  }
  if (table.header.size() == 1 && table.header[0].find_first_of("; \t") != std::string::npos) {
    throw InputError(src, 1,
                     "the header '" + table.header[0] +
                         "' is one field: fields are separated by commas (energy,rate), not by "
                         "';' or blanks");
  }
  if (table.rows.empty()) throw InputError(src, 0, "the file has a header but no spectrum points");
  const auto energy = table.column("energy");
  if (energy < 0) {
    throw InputError(src, 1,
                     "no column named 'energy' (the columns are " + join(table.header) + ")");
  }
  const auto model = table.column("model");
  const auto rate = table.column("rate");
  std::vector<SpectrumTable> spectra;
  if (model >= 0) {  // long form
    if (rate < 0) {
      throw InputError(src, 1,
                       "the long form needs the columns model, energy and rate; "
                       "'rate' is missing (the columns are " +
                           join(table.header) + ")");
    }
    const auto mass = table.column("mass");
    std::map<std::string, std::size_t> index;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      const auto& row = table.rows[r];
      const std::int64_t line = table.lines[r];
      const std::string& name = row[static_cast<std::size_t>(model)];
      if (name.empty()) throw InputError(src, line, "column model: empty model name");
      const double e = parse_number(row[static_cast<std::size_t>(energy)], source, line, "energy");
      const double v = parse_number(row[static_cast<std::size_t>(rate)], source, line, "rate");
      if (v < 0)
        throw InputError(src, line,
                         "column rate: " + row[static_cast<std::size_t>(rate)] + " is negative");
      auto [it, added] = index.try_emplace(name, spectra.size());
      if (added) {
        spectra.push_back({name, std::nan(""), {}, {}, line});
        if (mass >= 0) {
          spectra.back().mass =
              parse_number(row[static_cast<std::size_t>(mass)], source, line, "mass");
        }
      }
      SpectrumTable& s = spectra[it->second];
      if (mass >= 0 && !added) {
        const double m = parse_number(row[static_cast<std::size_t>(mass)], source, line, "mass");
        if (m != s.mass) {
          throw InputError(src, line,
                           "column mass: " + row[static_cast<std::size_t>(mass)] + " for '" + name +
                               "' differs from its mass on line " + std::to_string(s.line));
        }
      }
      check_increasing(s, e, source, line);
      s.energy.push_back(e);
      s.rate.push_back(v);
    }
    return spectra;
  }
  // Wide form: every column but energy is a model.
  for (std::size_t c = 0; c < table.header.size(); ++c) {
    if (static_cast<std::ptrdiff_t>(c) == energy) continue;
    spectra.push_back({table.header[c], mass_from_name(table.header[c]), {}, {}, 1});
  }
  if (spectra.empty()) throw InputError(src, 1, "the header names no model column beside energy");
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    const std::int64_t line = table.lines[r];
    const double e = parse_number(row[static_cast<std::size_t>(energy)], source, line, "energy");
    std::size_t s = 0;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (static_cast<std::ptrdiff_t>(c) == energy) continue;
      const double v = parse_number(row[c], source, line, table.header[c]);
      if (v < 0)
        throw InputError(src, line, "column " + table.header[c] + ": " + row[c] + " is negative");
      check_increasing(spectra[s], e, source, line);
      spectra[s].energy.push_back(e);
      spectra[s].rate.push_back(v);
      ++s;
    }
  }
  return spectra;
}

// Reads one curve of energy against efficiency, with or without a header, into a SpectrumTable
// whose rate field holds the efficiency. The values must lie in [0, 1], both ends included, and
// the energies must increase.
SpectrumTable read_efficiency(std::string_view text, std::string_view source) {
  const std::string src(source);
  const CsvTable table = parse_csv(text, source);
  if (table.rows.empty()) {
    throw InputError(src, 0,
                     table.header.empty() ? "the file is empty: no efficiency curve"
                                          : "the file has a header but no values");
  }
  if (table.rows.front().size() < 2) {
    throw InputError(src, table.lines.front(),
                     "an efficiency curve needs two columns: energy, efficiency");
  }
  // Without a header the order decides: energy first, then efficiency. Further columns are not
  // read.
  std::size_t ce = 0, cv = 1;
  std::string name_e = "energy", name_v = "efficiency";
  if (!table.header.empty()) {
    const auto e = table.column("energy"), v = table.column("efficiency");
    // Known names override the positions. For the header "eff,energy", energy is found in column 1
    // and efficiency not at all, so the value is taken from column 0 instead of reading column 1
    // twice.
    if (e >= 0) ce = static_cast<std::size_t>(e);
    if (v >= 0)
      cv = static_cast<std::size_t>(v);
    else if (ce == 1)
      cv = 0;
    name_e = table.header[ce];
    name_v = table.header[cv];
  }
  SpectrumTable curve{"efficiency", std::nan(""), {}, {}, table.lines.front()};
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const std::int64_t line = table.lines[r];
    const double e = parse_number(table.rows[r][ce], source, line, name_e);
    const double v = parse_number(table.rows[r][cv], source, line, name_v);
    // parse_number has already refused NaN, so these two comparisons cover every value outside the
    // range.
    if (v < 0 || v > 1) {
      throw InputError(
          src, line,
          "column " + name_v + ": efficiency " + table.rows[r][cv] + " is outside [0, 1]");
    }
    check_increasing(curve, e, source, line);
    curve.energy.push_back(e);
    curve.rate.push_back(v);
  }
  return curve;
}

}  // namespace uplim::cli
