// Formatted and free-form write statements: walking the descriptors (with
// reversion) over the values, and the free-form layout.
#include "statement_writer.hpp"

#include <stdexcept>
#include <string>

#include "field_output.hpp"
#include "format_parsed.hpp"

namespace uplim::records::detail {
namespace {

// Steps through the elements of the values in order, passing over empty arrays.
class ValueCursor {
 public:
  // Empty arrays are skipped here already, so a statement whose values are all empty arrays is
  // done() from the start and is treated like one without values.
  ValueCursor(const Value* begin, const Value* end) : it_(begin), end_(end) { skip_empty(); }
  bool done() const noexcept { return it_ == end_; }
  const Value& value() const noexcept { return *it_; }
  std::size_t element() const noexcept { return element_; }
  // Must not be called once done() is true, because it reads the current value's count. With
  // values of 2, 0 and 1 elements, the cursor visits both elements of the first and then goes
  // straight to the third.
  void advance() noexcept {
    if (++element_ >= it_->count()) {
      ++it_;
      element_ = 0;
      skip_empty();
    }
  }

 private:
  void skip_empty() noexcept {
    while (it_ != end_ && it_->count() == 0) ++it_;
  }
  const Value* it_;
  const Value* end_;
  std::size_t element_ = 0;
};

bool is_integer(Value::Kind kind) {
  return kind == Value::Kind::i32 || kind == Value::Kind::i64;
}

[[noreturn]] void mismatch(const Format& format, const char* what) {
  throw std::invalid_argument("format \"" + format.text() + "\": " + what);
}

// Writes the cursor's current element without moving the cursor. The kind is checked before
// anything is appended, so a mismatch throws and adds nothing for this field. F, E and D refuse
// only text; integer values are taken through real().
void append_field(std::string& out, const Format& format, const Descriptor& d,
                  const ValueCursor& cursor, int scale) {
  const Value& v = cursor.value();
  std::size_t i = cursor.element();
  switch (d.kind) {
    case Descriptor::Kind::integer:
      if (!is_integer(v.kind())) mismatch(format, "an I descriptor needs an integer value");
      append_integer_field(out, v.integer(i), d.width, d.digits);
      return;
    case Descriptor::Kind::fixed:
      if (v.kind() == Value::Kind::text) mismatch(format, "an F descriptor needs a number");
      append_fixed_field(out, v.real(i), d.width, d.digits);
      return;
    case Descriptor::Kind::exponent_e:
    case Descriptor::Kind::exponent_d:
      if (v.kind() == Value::Kind::text) mismatch(format, "an E or D descriptor needs a number");
      append_exponent_field(out, v.real(i), d.width, d.digits, scale,
                            d.kind == Descriptor::Kind::exponent_e ? 'E' : 'D');
      return;
    case Descriptor::Kind::text_item:
      if (v.kind() != Value::Kind::text) mismatch(format, "an A descriptor needs a text");
      append_text_field(out, v.text(), d.width);
      return;
    default:
      return;
  }
}

}  // namespace

void append_formatted_statement(std::string& out, const Format& format,
                                std::initializer_list<Value> values) {
  const Format::Parsed& parsed = format.parsed();
  ValueCursor cursor(values.begin(), values.end());
  // Without this check the loop below would not end: no descriptor would advance the cursor, and
  // each pass would append another line.
  if (!cursor.done() && !parsed.has_data_descriptor) {
    mismatch(format, "values given to a format without data descriptors");
  }
  for (;;) {
    // The scale factor holds from its kP to the end of the format, and so
    // starts again at 0 when the format is used again.
    int scale = 0;
    for (const Descriptor& d : parsed.descriptors) {
      if (d.takes_item()) {
        // The line ends at the first data descriptor that finds no value, so literals and blanks
        // before it are still written. With "3I5" and four values, the first line gets three
        // fields; the second gets one and ends here.
        if (cursor.done()) {
          out.push_back('\n');
          return;
        }
        append_field(out, format, d, cursor, scale);
        cursor.advance();
        continue;
      }
      switch (d.kind) {
        case Descriptor::Kind::literal:
          out.append(d.text);
          break;
        case Descriptor::Kind::blanks:
          out.append(static_cast<std::size_t>(d.width), ' ');
          break;
        case Descriptor::Kind::new_line:
          out.push_back('\n');
          break;
        case Descriptor::Kind::scale_factor:
          scale = d.scale;
          break;
        default:
          break;
      }
    }
    // Each pass ends its line, so a format that finishes with / yields an additional empty line.
    // If values remain, the whole descriptor list starts again.
    out.push_back('\n');
    if (cursor.done()) return;
  }
}

// Nothing is put between the values here beyond what the append functions produce; texts are
// copied as they are. Without values the line is a single blank.
void append_list_statement(std::string& out, std::initializer_list<Value> values) {
  out.push_back(' ');
  for (const Value& v : values) {
    for (std::size_t i = 0; i < v.count(); ++i) {
      switch (v.kind()) {
        case Value::Kind::text:
          out.append(v.text());
          break;
        case Value::Kind::i32:
        case Value::Kind::i64:
          append_list_integer(out, v.integer(i));
          break;
        case Value::Kind::f32:
          // Both real kinds are read through real(i), so the flag carries the difference between
          // single and double precision.
          append_list_real(out, v.real(i), true);
          break;
        case Value::Kind::f64:
          append_list_real(out, v.real(i), false);
          break;
      }
    }
  }
  out.push_back('\n');
}

}  // namespace uplim::records::detail
