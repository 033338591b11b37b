// Parsing a format string into its descriptor list, once per format.
#include <cctype>
#include <limits>
#include <stdexcept>
#include <string>

#include "format_parsed.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::records {
namespace {

// Widths and counts beyond this are typing errors, not formats.
constexpr long kLargestCount = 100000;

// One forward pass with a cursor, pos_, over the compacted text; every helper reads at pos_ and
// advances it, and nothing rewinds it, so a parser serves one parse() call. text_ points into this
// object's own compact_, so a copied parser would still read the source's buffer.
class FormatParser {
 public:
  // Blanks outside quoted text carry no meaning in a format and are dropped
  // first, so that "( 2 I 5 )" reads as "(2I5)".
  explicit FormatParser(std::string_view text) : original_(text) {
    // Holds the open quote character, 0 outside quoted text. The other kind of quote inside is
    // ordinary text, so in 'a" b' the blank is kept.
    char quote = 0;
    for (char c : text) {
      if (quote == 0 && (c == ' ' || c == '\t')) continue;
      if (quote == 0 && (c == '\'' || c == '"')) {
        quote = c;
      } else if (c == quote) {
        quote = 0;  // a doubled quote closes and reopens: same result
      }
      compact_.push_back(c);
    }
    // Taken only once compact_ is complete, because push_back may reallocate and leave a view
    // dangling.
    text_ = compact_;
  }

  Format::Parsed parse() {
    Format::Parsed parsed;
    parsed.text = std::string(original_);
    skip_blanks();
    if (!take('(')) fail("expected '(' at the start");
    // Stays in force for all later E and D descriptors until another P changes it; 0P sets it back
    // to zero.
    int scale_in_force = 0;
    for (;;) {
      skip_separators();
      if (at_end()) fail("missing ')' at the end");
      char c = text_[pos_];
      if (c == ')') {
        ++pos_;
        break;
      }
      if (c == '(') fail("groups in parentheses are not supported");
      if (c == '\'' || c == '"') {
        Descriptor d(Descriptor::Kind::literal);
        d.text = quoted_text();
        parsed.descriptors.push_back(std::move(d));
        continue;
      }
      if (c == '/') {
        ++pos_;
        parsed.descriptors.push_back(Descriptor(Descriptor::Kind::new_line));
        continue;
      }
      bool negative = false;
      bool has_sign = false;
      if (c == '-' || c == '+') {
        negative = c == '-';
        has_sign = true;
        ++pos_;
      }
      // The number is read before its meaning is known: scale factor, repeat count or number of
      // blanks, depending on the letter that follows.
      long number = 0;
      bool has_number = unsigned_number(number);
      if (has_sign && !has_number) fail("a sign must be followed by a scale factor");
      skip_blanks();
      if (at_end()) fail("a count must be followed by a descriptor");
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_])));
      // Tested before the sign and zero checks below, since -1P and 0P are valid while -1I5 and
      // 0I5 are not.
      if (letter == 'P') {
        ++pos_;
        if (!has_number) fail("P needs a scale factor in front of it, as in 1P");
        scale_in_force = static_cast<int>(negative ? -number : number);
        Descriptor d(Descriptor::Kind::scale_factor);
        d.scale = scale_in_force;
        parsed.descriptors.push_back(d);
        continue;
      }
      if (has_sign) fail("only a scale factor (kP) may carry a sign");
      if (has_number && number == 0) fail("a repeat count must be positive");
      long repeat = has_number ? number : 1;
      if (letter == '/') {
        ++pos_;
        for (long r = 0; r < repeat; ++r) {
          parsed.descriptors.push_back(Descriptor(Descriptor::Kind::new_line));
        }
        continue;
      }
      if (letter == 'X') {
        ++pos_;
        // The count becomes the width of a single descriptor: 5X is one entry of width 5, not five
        // entries.
        Descriptor d(Descriptor::Kind::blanks);
        d.width = static_cast<int>(repeat);
        parsed.descriptors.push_back(d);
        continue;
      }
      Descriptor d = data_descriptor(letter, scale_in_force);
      // Repeats are expanded here, so 3F9.5 yields three equal entries and the list carries no
      // repeat counts.
      for (long r = 0; r < repeat; ++r) parsed.descriptors.push_back(d);
      parsed.has_data_descriptor = true;
    }
    skip_blanks();
    if (!at_end()) fail("unexpected text after the closing ')'");
    return parsed;
  }

 private:
  // Entered with pos_ on the letter and left just past the descriptor. The scale factor is only
  // checked here, not stored in the result; it travels as its own scale_factor entry.
  Descriptor data_descriptor(char letter, int scale_in_force) {
    Descriptor d(Descriptor::Kind::integer);
    switch (letter) {
      case 'I':
        d.kind = Descriptor::Kind::integer;
        break;
      case 'F':
        d.kind = Descriptor::Kind::fixed;
        break;
      case 'E':
        d.kind = Descriptor::Kind::exponent_e;
        break;
      case 'D':
        d.kind = Descriptor::Kind::exponent_d;
        break;
      case 'A':
        d.kind = Descriptor::Kind::text_item;
        break;
      default:
        fail(std::string("unknown descriptor '") + text_[pos_] + "'");
    }
    ++pos_;
    long width = 0;
    bool has_width = unsigned_number(width);
    if (d.kind == Descriptor::Kind::text_item) {
      // A bare A keeps width 0, meaning the text's own length, so an explicit A0 is refused rather
      // than read as the same thing.
      if (has_width && width == 0) fail("a field width must be positive");
      d.width = static_cast<int>(width);
      return d;
    }
    if (!has_width || width == 0) fail("the descriptor needs a positive field width");
    d.width = static_cast<int>(width);
    // -1 marks a missing ".m", which keeps I5 apart from I5.0, where a zero is written as blanks.
    long digits = -1;
    if (take('.')) {
      if (!unsigned_number(digits)) fail("expected digits after '.'");
    }
    bool real = d.kind != Descriptor::Kind::integer;
    if (real && digits < 0) fail("a real descriptor needs its digits, as in F9.5");
    if (digits > width) fail("more digits than the field is wide");
    d.digits = static_cast<int>(digits);
    bool exponent =
        d.kind == Descriptor::Kind::exponent_e || d.kind == Descriptor::Kind::exponent_d;
    if (exponent) {
      // With blanks already dropped, "E15.8 E15.8" also arrives here as "E15.8E15.8" and is
      // refused; a comma is needed between the two.
      if (!at_end() && (text_[pos_] == 'E' || text_[pos_] == 'e')) {
        fail("exponent widths (Ew.dEe) are not supported");
      }
      // A scale factor k leaves d + k significant digits (k <= 0) or d + 1
      // (k > 0); outside -d < k < d + 2 no digit is left to write.
      if (!(-d.digits < scale_in_force && scale_in_force < d.digits + 2)) {
        fail("the scale factor in force leaves no significant digit for this descriptor");
      }
    }
    return d;
  }

  // Starts on the opening quote and ends after the closing one. A doubled quote stands for one
  // character: 'don''t' gives don't.
  std::string quoted_text() {
    char quote = text_[pos_++];
    std::string out;
    for (;;) {
      if (at_end()) fail("quoted text without its closing quote");
      char c = text_[pos_++];
      if (c == quote) {
        if (!at_end() && text_[pos_] == quote) {
          out.push_back(quote);
          ++pos_;
          continue;
        }
        return out;
      }
      out.push_back(c);
    }
  }

  // Returns false, with value 0 and pos_ unmoved, when no digit is present, so callers can treat
  // the number as optional.
  bool unsigned_number(long& value) {
    std::size_t start = pos_;
    value = 0;
    while (!at_end() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      value = value * 10 + (text_[pos_] - '0');
      // Checked after each digit, so value cannot overflow however long the digit string is, and
      // accepted numbers fit the later casts to int.
      if (value > kLargestCount) fail("count or width too large");
      ++pos_;
    }
    return pos_ > start;
  }

  void skip_blanks() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  void skip_separators() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == ',')) ++pos_;
  }
  bool take(char c) {
    if (!at_end() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool at_end() const { return pos_ >= text_.size(); }

  [[noreturn]] void fail(const std::string& what) const {
    // The position is shown as the remaining compacted text, so its blanks may differ from the
    // full format quoted beside it.
    std::string where = at_end() ? "at the end" : "at '" + std::string(text_.substr(pos_)) + "'";
    throw std::invalid_argument("format \"" + std::string(original_) + "\", " + where + ": " +
                                what);
  }

  // Views the caller's characters, which must outlive the parser; parse() copies them into the
  // result.
  std::string_view original_;
  std::string compact_;
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The temporary parser lives until Parsed has been moved out. A malformed format throws
// std::invalid_argument, so no Format is created from it.
Format::Format(std::string_view text)
    : parsed_(std::make_unique<Parsed>(FormatParser(text).parse())) {}
Format::~Format() = default;
// Copies the descriptor list itself, so the two objects share nothing. The source must not be
// moved-from, as its parsed_ is dereferenced.
Format::Format(const Format& other) : parsed_(std::make_unique<Parsed>(*other.parsed_)) {}
Format& Format::operator=(const Format& other) {
  // The new copy is built before the old one is released, so an exception leaves this object
  // unchanged.
  if (this != &other) parsed_ = std::make_unique<Parsed>(*other.parsed_);
  return *this;
}
// Leaves the source with a null parsed_; it may then only be destroyed or assigned to, not copied
// or asked for text().
Format::Format(Format&&) noexcept = default;
Format& Format::operator=(Format&&) noexcept = default;

const std::string& Format::text() const noexcept {
  return parsed_->text;
}

}  // namespace uplim::records
