// Reading a text file: the whole file is read at open, then formatted and
// free-form read statements take its lines in order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

#include "field_input.hpp"
#include "format_parsed.hpp"
#include "system_error_text.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/stop.hpp"

namespace uplim::records {

// Holds the whole input and the reading position. The lines handed out are views into contents, so
// contents must not change while a read statement is using them.
struct TextInput::State {
  std::string name;
  std::string contents;
  std::size_t next = 0;   // offset of the first line not yet taken
  std::int64_t line = 0;  // number of the last line taken
  OnFailure on_failure = OnFailure::stop;

  // Takes the next line (without its line end, and without the carriage
  // return of a CR LF line end); false at the end of the file.
  bool next_line(std::string_view& out) {
    // A final '\n' does not open another line: after "a\nb\n" has given two lines, next is 4, the
    // size, and the end is reported. A last line without '\n' is still delivered.
    if (next >= contents.size()) return false;
    std::size_t end = contents.find('\n', next);
    std::size_t stop = end == std::string::npos ? contents.size() : end;
    std::size_t length = stop - next;
    // The length test matters for an empty first line, where stop is 0 and stop - 1 would wrap
    // around.
    if (length > 0 && contents[stop - 1] == '\r') --length;
    out = std::string_view(contents).substr(next, length);
    // Without a line end, end is npos, and adding 1 would wrap to 0 and start the file over.
    next = end == std::string::npos ? contents.size() : end + 1;
    ++line;
    return true;
  }

  // Does not return in either mode. The exception carries the name, line number and rule
  // separately, while stopping uses only the finished text.
  [[noreturn]] void fail(std::int64_t at, std::string rule, std::string text) const {
    if (on_failure == OnFailure::throw_error) {
      throw InputError(name, at, std::move(rule), std::move(text));
    }
    stop_program(failure_exit_status, text);
  }
  [[noreturn]] void fail_at(std::int64_t at, std::string_view what) const {
    fail(at, std::string(what), name + ", line " + std::to_string(at) + ": " + std::string(what));
  }
  // "<file>, line <n>, <field>: <what>"
  [[noreturn]] void fail_in_field(const std::string& field, const std::string& what) const {
    fail(line, field + ": " + what,
         name + ", line " + std::to_string(line) + ", " + field + ": " + what);
  }
};

namespace {

// Steps through the elements of the items in order, passing over empty arrays.
class ItemCursor {
 public:
  ItemCursor(const Item* begin, const Item* end) : it_(begin), end_(end) { skip_empty(); }
  bool done() const noexcept { return it_ == end_; }
  Item::Kind kind() const noexcept { return it_->kind(); }
  // The parsers write through this untyped address according to kind(), so element_size must match
  // the storage of each kind. The third element of an f64 array lies 2 * 8 = 16 bytes after
  // data().
  void* destination() const noexcept {
    char* base = static_cast<char*>(it_->data());
    return base + element_ * element_size(it_->kind());
  }
  // Number (from 1) of the element within the statement, for diagnostics.
  std::size_t number() const noexcept { return number_; }
  // Skipped empty arrays do not count in number_: for items of 2, 0 and 1 elements, the last
  // element is number 3.
  void advance() noexcept {
    ++number_;
    if (++element_ >= it_->count()) {
      ++it_;
      element_ = 0;
      skip_empty();
    }
  }

 private:
  static std::size_t element_size(Item::Kind kind) noexcept {
    switch (kind) {
      case Item::Kind::i32:
        return sizeof(std::int32_t);
      case Item::Kind::i64:
        return sizeof(std::int64_t);
      case Item::Kind::f32:
        return sizeof(float);
      case Item::Kind::f64:
        return sizeof(double);
    }
    return 1;
  }
  void skip_empty() noexcept {
    while (it_ != end_ && it_->count() == 0) ++it_;
  }
  const Item* it_;
  const Item* end_;
  std::size_t element_ = 0;
  std::size_t number_ = 1;
};

bool is_integer(Item::Kind kind) {
  return kind == Item::Kind::i32 || kind == Item::Kind::i64;
}
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Only out_of_range needs the limits of the item's type; other errors just name the sort of number
// wanted.
std::string expectation(Item::Kind kind, detail::FieldError error) {
  if (error == detail::FieldError::out_of_range) {
    switch (kind) {
      case Item::Kind::i32:
        return "expected an integer from -2147483648 to 2147483647";
      case Item::Kind::i64:
        return "expected an integer that fits in 64 bits";
      case Item::Kind::f32:
        return "expected a number within the single-precision range";
      case Item::Kind::f64:
        return "expected a number within the double-precision range";
    }
  }
  return is_integer(kind) ? "expected an integer" : "expected a number";
}

// Rebuilds the descriptor's spelling for messages: fixed with width 8 and digits 3 gives "F8.3",
// while digits of -1 leaves out the point, as in "I5".
std::string descriptor_name(const Descriptor& d) {
  std::string name;
  switch (d.kind) {
    case Descriptor::Kind::integer:
      name = "I";
      break;
    case Descriptor::Kind::fixed:
      name = "F";
      break;
    case Descriptor::Kind::exponent_e:
      name = "E";
      break;
    case Descriptor::Kind::exponent_d:
      name = "D";
      break;
    default:
      name = "?";
      break;
  }
  name += std::to_string(d.width);
  if (d.digits >= 0) name += "." + std::to_string(d.digits);
  return name;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

TextInput::TextInput(const std::string& name, OnFailure on_failure)
    : s_(std::make_unique<State>()) {
  s_->name = name;
  s_->on_failure = on_failure;
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const std::string why = detail::file_failure("cannot open", name, errno);
    s_->fail(0, why, why);
  }
  struct stat info {};
  // The size only saves reallocations. The loop below reads until read() returns 0, so pipes and
  // files whose size changes are also read to their end.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    s_->contents.reserve(static_cast<std::size_t>(info.st_size));
  }
  char block[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close(), which may change errno.
      int error = errno;
      ::close(fd);
      const std::string why = detail::file_failure("cannot read", name, error);
      s_->fail(0, why, why);
    }
    s_->contents.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// Reads no file; the name serves only for messages. The text is split into lines exactly as a
// file's contents are.
TextInput TextInput::from_text(std::string name, std::string contents, OnFailure on_failure) {
  TextInput in;
  in.s_ = std::make_unique<State>();
  in.s_->name = std::move(name);
  in.s_->contents = std::move(contents);
  in.s_->on_failure = on_failure;
  return in;
}

// Defined here, where State is complete, as the unique_ptr needs that to delete it. A move leaves
// the source without a state, which the read functions check for.
TextInput::~TextInput() = default;
TextInput::TextInput(TextInput&&) noexcept = default;
TextInput& TextInput::operator=(TextInput&&) noexcept = default;

const std::string& TextInput::name() const noexcept {
  return s_->name;
}
// Gives 0 before the first line is taken and also for a moved-from input.
std::int64_t TextInput::line() const noexcept {
  return s_ ? s_->line : 0;
}

// Blames the last line taken, and throws or stops according to on_failure just as a failed read
// does.
void TextInput::reject(std::string_view what) const {
  s_->fail_at(s_->line, what);
}
void TextInput::reject_at(std::int64_t line, std::string_view what) const {
  s_->fail_at(line, what);
}

// Stores values directly into the items as the descriptors are walked, so on end_of_file or an
// error the earlier items may already have changed. Even a call without items takes a line. A
// format that does not suit the items throws std::invalid_argument whatever on_failure says.
ReadOutcome TextInput::read(const Format& format, std::initializer_list<Item> items) {
  if (!s_) throw std::logic_error("read from a moved-from input");
  State& s = *s_;
  const Format::Parsed& parsed = format.parsed();
  ItemCursor cursor(items.begin(), items.end());
  // Otherwise reversion would use up every remaining line without filling an item.
  if (!cursor.done() && !parsed.has_data_descriptor) {
    throw std::invalid_argument("format \"" + format.text() + "\" has no data descriptor to read");
  }
  std::string_view line;
  if (!s.next_line(line)) return ReadOutcome::end_of_file;
  std::size_t column = 0;  // from 0
  // The non-blank characters of one field.
  char small[128];
  std::string large;
  for (;;) {
    int scale = 0;
    for (const Descriptor& d : parsed.descriptors) {
      switch (d.kind) {
        case Descriptor::Kind::blanks:
          column += static_cast<std::size_t>(d.width);
          continue;
        case Descriptor::Kind::literal:
          // A literal only skips as many columns as it has characters; the input there is not
          // compared with it.
          column += d.text.size();
          continue;
        case Descriptor::Kind::scale_factor:
          scale = d.scale;
          continue;
        case Descriptor::Kind::new_line:
          // What is left of the current line is dropped. This also happens after the last item is
          // filled if no data descriptor comes first: "I5,/" with one item takes two lines.
          if (!s.next_line(line)) return ReadOutcome::end_of_file;
          column = 0;
          continue;
        case Descriptor::Kind::text_item:
          // Items are numeric only, so an A descriptor is acceptable just as the point where a
          // finished statement ends.
          if (cursor.done()) return ReadOutcome::complete;
          throw std::invalid_argument("format \"" + format.text() +
                                      "\": an A descriptor cannot read into a number");
        default:
          break;
      }
      if (cursor.done()) return ReadOutcome::complete;
      bool integer_field = d.kind == Descriptor::Kind::integer;
      // Stricter than writing: a real descriptor does not accept an integer item.
      if (integer_field != is_integer(cursor.kind())) {
        throw std::invalid_argument("format \"" + format.text() + "\": " +
                                    (integer_field ? "an I descriptor needs an integer item"
                                                   : "a real descriptor needs a real item"));
      }
      std::size_t width = static_cast<std::size_t>(d.width);
      std::string_view field;
      // The column may lie beyond a short line, where substr would throw; the field then stays
      // empty. A field cut off by the line end is just shorter.
      if (column < line.size()) field = line.substr(column, width);
      // Blanks are ignored anywhere in a numeric field (a short line reads
      // as if padded with blanks).
      char* compact = small;
      // The size is taken before blanks are removed, so the buffer fits in every case, and only
      // fields over 128 characters need the heap.
      if (field.size() > sizeof small) {
        large.resize(field.size());
        compact = large.data();
      }
      std::size_t n = 0;
      // "1 2 3" becomes "123", so blanks inside a number do not split it.
      for (char c : field) {
        if (!is_blank(c)) compact[n++] = c;
      }
      std::string_view text(compact, n);
      detail::FieldError error =
          integer_field
              ? detail::parse_integer(text, cursor.kind(), cursor.destination())
              : detail::parse_real(text, d.digits, scale, cursor.kind(), cursor.destination());
      if (error != detail::FieldError::none) {
        // Columns are shown from 1 and with the full width even on a short line: column 5 with
        // width 5 gives "columns 6-10". The message quotes the original field, with its inner
        // blanks, not the compacted text.
        s.fail_in_field(
            "columns " + std::to_string(column + 1) + "-" + std::to_string(column + width) + " (" +
                descriptor_name(d) + ")",
            expectation(cursor.kind(), error) + ", found '" + std::string(trimmed(field)) + "'");
      }
      column += width;
      cursor.advance();
    }
    if (cursor.done()) return ReadOutcome::complete;
    // Reversion: the format starts again on the next line.
    if (!s.next_line(line)) return ReadOutcome::end_of_file;
    column = 0;
  }
}

// Takes values separated by blanks, commas or line ends, over as many lines as the items need. As
// with read, items filled before an end of file or an error keep their new values, and a call
// without items takes one line.
ReadOutcome TextInput::read_list(std::initializer_list<Item> items) {
  if (!s_) throw std::logic_error("read from a moved-from input");
  State& s = *s_;
  ItemCursor cursor(items.begin(), items.end());
  std::string_view line;
  if (!s.next_line(line)) return ReadOutcome::end_of_file;
  std::size_t column = 0;
  // True at the start and after a comma: a further comma then gives an
  // empty value.
  bool after_comma = true;

  // Parses one value into the current item and moves on, so the cursor must not be done. No
  // descriptor applies here, hence zero digits and zero scale.
  auto fill = [&](std::string_view text) {
    detail::FieldError error =
        is_integer(cursor.kind())
            ? detail::parse_integer(text, cursor.kind(), cursor.destination())
            : detail::parse_real(text, 0, 0, cursor.kind(), cursor.destination());
    if (error != detail::FieldError::none) {
      s.fail_in_field("value " + std::to_string(cursor.number()),
                      expectation(cursor.kind(), error) + ", found '" + std::string(text) + "'");
    }
    cursor.advance();
  };

  while (!cursor.done()) {
    while (column < line.size() && is_blank(line[column])) ++column;
    // after_comma is left alone, so a comma that opens the next line still belongs to the value
    // before it: "1", then ",2" gives 1 and 2 with no empty value between.
    if (column >= line.size()) {
      // Line ends separate values like blanks; the statement goes on.
      if (!s.next_line(line)) return ReadOutcome::end_of_file;
      column = 0;
      continue;
    }
    char c = line[column];
    if (c == ',') {
      // For "1,,3" the first comma only ends the 1, the second skips the second item, and 3 goes
      // to the third.
      if (after_comma) cursor.advance();  // empty value: the item keeps its value
      after_comma = true;
      ++column;
      continue;
    }
    // A slash ends the statement early; the remaining items keep their values and the outcome is
    // still complete.
    if (c == '/') return ReadOutcome::complete;
    std::size_t start = column;
    // The current character is no separator, so the token has at least one character and the outer
    // loop always moves forward.
    while (column < line.size() && !is_blank(line[column]) && line[column] != ',' &&
           line[column] != '/') {
      ++column;
    }
    std::string_view token = line.substr(start, column - start);
    after_comma = false;
    std::size_t star = token.find('*');
    if (star == std::string_view::npos) {
      fill(token);
      continue;
    }
    std::string_view count_text = token.substr(0, star);
    std::string_view repeated = token.substr(star + 1);
    std::int64_t count = 0;
    // Empty, signed and zero counts are refused here whatever parse_integer makes of them, so
    // "*5", "+2*5" and "0*5" all fail.
    if (detail::parse_integer(count_text, Item::Kind::i64, &count) != detail::FieldError::none ||
        count_text.empty() || count_text[0] == '+' || count_text[0] == '-' || count <= 0) {
      s.fail_in_field(
          "value " + std::to_string(cursor.number()),
          "expected a positive repeat count before '*', found '" + std::string(token) + "'");
    }
    // Stops with the items, so surplus repeats are dropped and a huge count costs nothing: "5*0"
    // with three items left fills three. "2*" leaves two items unchanged.
    for (std::int64_t r = 0; r < count && !cursor.done(); ++r) {
      if (repeated.empty()) {
        cursor.advance();  // r* stands for r empty values
      } else {
        fill(repeated);
      }
    }
  }
  // The rest of the line of the last value is skipped.
  return ReadOutcome::complete;
}

}  // namespace uplim::records
