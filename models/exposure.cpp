/*
 * Turns an exposure typed as text into one number in kg day: the leading number times a factor to
 * kg and a factor to days. Blanks and '*' separate words alike, and each text it rejects raises a
 * ModelError that quotes the text.
 */
#include "uplim/models/exposure.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "uplim/models/constants.hpp"
#include "uplim/models/halo.hpp"

namespace uplim::models {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

double parse_exposure(std::string_view text) {
  auto fail = [&](const std::string& why) {
    return ModelError("exposure '" + std::string(text) + "': " + why +
                      " (for example \"1 t*yr\" or \"1000 kg*day\")");
  };
  // The number, then words split at blanks and '*'.
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan" as numbers, so success alone is not enough and the value
  // must be finite as well.
  if (ec != std::errc() || !std::isfinite(value)) throw fail("needs a number first");
  if (!(value > 0)) throw fail("needs a number > 0");
  std::vector<std::string> words;
  std::string word;
  // A unit may touch the number: "2t*yr" leaves "t*yr" here, giving the words t and yr and the
  // result 2 * 1000 * kDaysPerYear. Runs of separators add no empty words.
  for (const char* p = end; p != text.data() + text.size(); ++p) {
    if (std::isspace(static_cast<unsigned char>(*p)) || *p == '*') {
      if (!word.empty()) words.push_back(lower(word));
      word.clear();
    } else {
      word += *p;
    }
  }
  if (!word.empty()) words.push_back(lower(word));
  // A bare number is taken to be in kg day already.
  if (words.empty()) return value;
  if (words.size() != 2) throw fail("needs a mass unit and a time unit after the number");
  double mass = 0, time = 0;
  const std::string& m = words[0];
  if (m == "g") {
    mass = 1e-3;
  } else if (m == "kg") {
    mass = 1;
  } else if (m == "t" || m == "tonne" || m == "tonnes" || m == "ton" || m == "tons") {
    mass = 1000;
  } else {
    throw fail("unknown mass unit '" + m + "' (g, kg, t)");
  }
  const std::string& t = words[1];
  if (t == "d" || t == "day" || t == "days") {
    time = 1;
  } else if (t == "y" || t == "yr" || t == "year" || t == "years") {
    time = kDaysPerYear;
  } else {
    throw fail("unknown time unit '" + t + "' (day, yr)");
  }
  return value * mass * time;
}

}  // namespace uplim::models
