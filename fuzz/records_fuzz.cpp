// The record layer: the input's first line is a format, the rest a file.
// The format is parsed; the file is read with it into reals, integers and
// floats, and free-form; what was read is written back with the format and
// free-form. A refusal of the format is std::invalid_argument; a field that
// is not a number stops with a diagnostic.
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "format_parsed.hpp"
#include "fuzz_support.hpp"
#include "uplim/faithful/records.hpp"

using namespace uplim;
using records::Format;
using records::TextInput;

namespace {

constexpr std::size_t kItems = 24;

// Formats whose output could be huge are read but not written.
bool writable(const Format& format) {
  std::size_t columns = 0;
  for (const auto& d : format.parsed().descriptors) columns += d.width + d.text.size() + 1;
  return columns <= (1u << 16);
}

void check_record(const std::string& text) {
  fuzz::require(!text.empty() && text.back() == '\n', "a record that does not end its line");
}

template <class T>
void read_and_write(const Format& format, std::string_view body, std::size_t count) {
  T values[kItems] = {};
  std::size_t stdout_before = fuzz::standard_output_mark();
  try {
    TextInput in = TextInput::from_text("fuzz.txt", std::string(body));
    in.read(format, {std::span<T>(values, count)});
    in.read(format, {std::span<T>(values, count)});
  } catch (const std::invalid_argument&) {
    return;  // an item of the wrong kind for the format: a programming error
  } catch (const fuzz::Stopped& s) {
    fuzz::require_message(s, stdout_before, "formatted read");
  }
  if (!writable(format)) return;
  try {
    check_record(records::format_record(format, {std::span<const T>(values, count)}));
  } catch (const std::invalid_argument&) {
  }
  check_record(records::list_record({std::span<const T>(values, count)}));
}

template <class T>
void read_list(std::string_view body, std::size_t count) {
  T values[kItems] = {};
  std::size_t stdout_before = fuzz::standard_output_mark();
  try {
    TextInput in = TextInput::from_text("fuzz.txt", std::string(body));
    in.read_list({std::span<T>(values, count)});
    in.read_list({std::span<T>(values, count)});
  } catch (const fuzz::Stopped& s) {
    fuzz::require_message(s, stdout_before, "free-form read");
  }
  check_record(records::list_record({std::span<const T>(values, count)}));
}

}  // namespace

UPLIM_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view format_text = input.substr(0, newline);
  const std::string_view body =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const std::size_t count = 1 + (size % kItems);

  read_list<double>(body, count);
  read_list<std::int64_t>(body, count);
  read_list<float>(body, count);

  try {
    const Format format(format_text);
    read_and_write<double>(format, body, count);
    read_and_write<std::int64_t>(format, body, count);
    read_and_write<float>(format, body, count);
    if (writable(format)) {
      // Texts and mixed values, and the values that need special forms.
      const double specials[] = {0.0,
                                 -0.0,
                                 1.5,
                                 -1e300,
                                 5e-324,
                                 std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
      for (double v : specials) {
        try {
          check_record(records::format_record(format, {v, std::int64_t(-7), "text", v}));
        } catch (const std::invalid_argument&) {
        }
      }
    }
  } catch (const std::invalid_argument&) {
    // a malformed format
  }
  return 0;
}
