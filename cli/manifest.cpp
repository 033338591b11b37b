/*
 * Reads a manifest line by line into a ManifestFacts, recognising three line beginnings and
 * skipping every other line. Bad scales and malformed checksum lines stop the parse with their
 * line number, while a missing profile is noticed only after the last line. Fields whose lines are
 * absent keep their defaults.
 */
#include "manifest.hpp"

#include <cstdlib>

#include "input_readers.hpp"

namespace uplim::cli {

ManifestFacts parse_manifest(std::string_view text, std::string_view source) {
  ManifestFacts facts;
  bool have_profile = false;
  std::int64_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto after = [&](std::string_view prefix) -> std::string_view {
      return line.substr(0, prefix.size()) == prefix ? line.substr(prefix.size())
                                                     : std::string_view{};
    };
    if (line.starts_with("generator version: ")) {
      facts.generator_version = std::string(after("generator version: "));
    } else if (line.starts_with("profile: ")) {
      std::string_view rest = after("profile: ");
      const auto comma = rest.find(',');
      // Without a comma, find gives npos and substr takes the whole rest as the profile; the scale
      // then stays 1.
      facts.profile = std::string(rest.substr(0, comma));
      if (comma != std::string_view::npos) {
        std::string_view s = rest.substr(comma + 1);
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        if (s.starts_with("scale ")) {
          const std::string value(s.substr(6));
          char* stop = nullptr;
          const double v = std::strtod(value.c_str(), &stop);
          // Written as !(v > 0) so that a NaN is refused along with zero and negative scales.
          if (stop == value.c_str() || !(v > 0)) {
            throw InputError(std::string(source), number, "cannot read the scale '" + value + "'");
          }
          facts.scale = v;
        }
      }
      have_profile = true;
    } else if (line.starts_with("SHA256 (")) {
      const auto close = line.find(") = ");
      // The digest must fill the line exactly. For "SHA256 (CMaxf.txt) = ..." close is 17, the
      // digest starts at 21 and the line has 85 characters.
      if (close == std::string_view::npos || line.size() != close + 4 + 64) {
        throw InputError(std::string(source), number,
                         "expected 'SHA256 (<file>) = <64 hex digits>'");
      }
      facts.sha256[std::string(line.substr(8, close - 8))] = std::string(line.substr(close + 4));
    }
  }
  if (!have_profile) throw InputError(std::string(source), 0, "no 'profile:' line");
  return facts;
}

}  // namespace uplim::cli
