/*
 * Turns a written description of a target material into a list of isotopes whose mass fractions
 * sum to 1. Target::parse trims the text and tries in turn the named materials, a single element,
 * an isotope list and a chemical formula. Names, elements and formulas go through from_formula,
 * lists through isotope_list and read_isotope, and both routes end in from_isotopes, which checks
 * and normalises the fractions. Text refused on the way raises ModelError, so a caller gets a
 * complete target or none.
 */
#include "uplim/models/target.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "uplim/models/constants.hpp"
#include "uplim/models/halo.hpp"
#include "uplim/models/isotopes.hpp"

namespace uplim::models {

namespace {

// The format must take exactly one double. snprintf cuts off what does not fit in the buffer, so a
// long number is shortened and never overruns it.
std::string shown(double v, const char* format = "%.6g") {
  char text[40];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The cast to unsigned char matters: tolower is undefined for a negative char, which a byte above
// 127 can be.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The materials known by name: their formula and the name they go by.
struct Material {
  // The key is compared with lowercased text and so has to be in lower case itself; the formula
  // goes to from_formula, where capitals mark the element symbols.
  std::string_view key, formula, name;
};
constexpr Material kMaterials[] = {
    {"xenon", "Xe", "xenon"},
    {"argon", "Ar", "argon"},
    {"germanium", "Ge", "germanium"},
    {"silicon", "Si", "silicon"},
    {"nai", "NaI", "NaI"},
    {"sodium-iodide", "NaI", "NaI"},
    {"cawo4", "CaWO4", "CaWO4"},
    {"calcium-tungstate", "CaWO4", "CaWO4"},
    {"cf3i", "CF3I", "CF3I"},
    {"c3f8", "C3F8", "C3F8"},
};

// True only if the whole trimmed text is one finite number. from_chars also reads "inf" and "nan",
// hence the isfinite test. On false, v may already be changed ("12x" stores 12), so callers must
// not use it then.
bool read_double(std::string_view text, double& v) {
  text = trim(text);
  if (text.empty()) return false;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && p == text.data() + text.size() && std::isfinite(v);
}

// Same rule as read_double, for whole numbers. A negative number is read without complaint; the
// range is for the caller to check.
bool read_int(std::string_view text, int& v) {
  text = trim(text);
  if (text.empty()) return false;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && p == text.data() + text.size();
}

// "Xe-131", "Xe-131@130.905" (fraction read by the caller).
Isotope read_isotope(std::string_view item, std::string_view whole) {
  // Builds the error and leaves the throw to the caller, so that each exit below is visible as a
  // throw.
  auto fail = [&](const std::string& why) {
    return ModelError("target '" + std::string(whole) + "': isotope '" + std::string(item) + "' " +
                      why);
  };
  const auto dash = item.find('-');
  if (dash == std::string_view::npos) throw fail("needs the form Sym-A, as Xe-131");
  Isotope iso;
  iso.symbol = std::string(trim(item.substr(0, dash)));
  std::string_view rest = item.substr(dash + 1);
  const auto at = rest.find('@');
  // Without an '@', at is npos and substr takes all of rest. "Xe--131" arrives here as "-131" and
  // fails the test for < 1.
  if (!read_int(rest.substr(0, at), iso.mass_number) || iso.mass_number < 1) {
    throw fail("needs a mass number after the dash");
  }
  iso.z = atomic_number(iso.symbol);
  if (iso.z == 0) throw fail("has no element symbol '" + iso.symbol + "'");
  if (iso.mass_number < iso.z) throw fail("has a mass number below its atomic number");
  // A mass given after '@' wins even for an isotope that is in the table; the table is searched
  // only when there is none.
  if (at != std::string_view::npos) {
    if (!read_double(rest.substr(at + 1), iso.atomic_mass) || !(iso.atomic_mass > 0)) {
      throw fail("needs its atomic mass in u after '@'");
    }
    return iso;
  }
  if (const ElementData* e = find_element(iso.symbol)) {
    for (const IsotopeData& d : e->isotopes) {
      if (d.mass_number == iso.mass_number) {
        iso.atomic_mass = d.atomic_mass;
        return iso;
      }
    }
  }
  throw fail("is not in the table of natural isotopes: give its atomic mass in u as " + iso.symbol +
             "-" + std::to_string(iso.mass_number) + "@MASS");
}

// Splits at the commas, then reads each item as isotope, colon, mass fraction:
// "Xe-129:0.5,Xe-131:0.5" gives two isotopes of 0.5 each. Whether the fractions sum to 1 is left
// to from_isotopes.
Target isotope_list(std::string_view text) {
  std::vector<Isotope> isotopes;
  std::size_t start = 0;
  std::vector<std::string_view> items;
  for (;;) {
    const auto comma = text.find(',', start);
    // Empty items are kept, so a trailing comma is not ignored: "Xe-131:1," has a second, empty
    // item, which read_isotope refuses for its lack of a dash.
    items.push_back(
        trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  for (std::string_view item : items) {
    const auto colon = item.find(':');
    Isotope iso = read_isotope(trim(item.substr(0, colon)), text);
    if (colon == std::string_view::npos) {
      // Only a lone isotope may go without a fraction, since it must then be the whole target.
      if (items.size() > 1) {
        throw ModelError("target '" + std::string(text) + "': isotope '" + std::string(item) +
                         "' needs its mass fraction, as " + iso.name() + ":0.5");
      }
      iso.mass_fraction = 1;
    } else if (!read_double(item.substr(colon + 1), iso.mass_fraction)) {
      throw ModelError("target '" + std::string(text) + "': '" +
                       std::string(item.substr(colon + 1)) + "' is not a mass fraction");
    }
    isotopes.push_back(iso);
  }
  return Target::from_isotopes(std::string(text), std::move(isotopes));
}

}  // namespace

std::string Isotope::name() const {
  return symbol + "-" + std::to_string(mass_number);
}

// The atomic mass includes the z electrons, so their rest mass is taken off; their binding energy
// is neglected. Both constants must be in the same unit, which is that of the result.
double Isotope::nuclear_mass() const {
  return atomic_mass * kAtomicMassUnit - z * kElectronMass;
}

// Both ways of building a target end here, so its checks hold for lists and formulas alike.
Target Target::from_isotopes(std::string name, std::vector<Isotope> isotopes) {
  if (isotopes.empty()) throw ModelError("target '" + name + "' has no isotope");
  double sum = 0;
  for (const Isotope& iso : isotopes) {
    // Written as !(x > 0) and not x <= 0, so that NaN is refused as well.
    if (!(iso.mass_fraction > 0) || !std::isfinite(iso.mass_fraction)) {
      throw ModelError("target '" + name + "': " + iso.name() + " has the mass fraction " +
                       shown(iso.mass_fraction) + ", not a number > 0");
    }
    if (!(iso.atomic_mass > 0) || iso.z < 1 || iso.mass_number < iso.z) {
      throw ModelError("target '" + name + "': " + iso.name() +
                       " needs Z >= 1, A >= Z and a mass > 0");
    }
    sum += iso.mass_fraction;
  }
  if (std::abs(sum - 1) > 1e-6) {
    throw ModelError("target '" + name + "': the mass fractions sum to " + shown(sum, "%.9g") +
                     ", not 1");
  }
  // Removes the rounding left within the tolerance: 0.5 and 0.4999999 sum to 0.9999999, pass, and
  // are scaled to sum to 1, while 0.5 and 0.49 are refused above.
  for (Isotope& iso : isotopes) iso.mass_fraction /= sum;
  Target t;
  t.name_ = std::move(name);
  t.isotopes_ = std::move(isotopes);
  return t;
}

Target Target::from_formula(std::string_view formula, std::string name) {
  auto fail = [&](const std::string& why) {
    return ModelError("target '" + std::string(formula) + "': " + why);
  };
  // Element symbol (capital, then lower case letters) and an optional count.
  std::vector<std::pair<const ElementData*, int>> parts;
  std::size_t i = 0;
  while (i < formula.size()) {
    if (!std::isupper(static_cast<unsigned char>(formula[i]))) {
      throw fail("not a chemical formula of element symbols and counts (at '" +
                 std::string(formula.substr(i)) + "')");
    }
    // Takes all lower case letters that follow the capital, so "CO" is two elements and "Co" is
    // one.
    std::size_t j = i + 1;
    while (j < formula.size() && std::islower(static_cast<unsigned char>(formula[j]))) ++j;
    const std::string_view symbol = formula.substr(i, j - i);
    const ElementData* e = find_element(symbol);
    if (!e) {
      // atomic_number tells a real element without tabulated isotopes from a symbol that does not
      // exist; the message differs accordingly.
      throw fail(std::string("no natural isotopes tabulated for ") +
                 (atomic_number(symbol) ? "'" : "the unknown symbol '") + std::string(symbol) +
                 "'; give the isotopes as a list, as Xe-129:0.5,Xe-131:0.5");
    }
    std::size_t k = j;
    while (k < formula.size() && std::isdigit(static_cast<unsigned char>(formula[k]))) ++k;
    int count = 1;
    // A missing count means 1, but a written one must be at least 1, so "Xe0" is refused, as is a
    // count too large for an int.
    if (k > j && (!read_int(formula.substr(j, k - j), count) || count < 1)) {
      throw fail("bad count after " + std::string(symbol));
    }
    parts.emplace_back(e, count);
    i = k;
  }
  if (parts.empty()) throw ModelError("target: empty formula");
  // Each element's share of the formula's mass, then each isotope's share of
  // the element's.
  std::map<const ElementData*, int> counts;
  // Adds up the counts of an element that is written more than once, as C in "CH3CH3".
  for (const auto& [e, n] : parts) counts[e] += n;
  double total = 0;
  std::map<const ElementData*, double> element_mass;
  for (const auto& [e, n] : counts) {
    double mean = 0;
    for (const IsotopeData& d : e->isotopes) mean += d.abundance * d.atomic_mass;
    element_mass[e] = mean;
    total += n * mean;
  }
  std::vector<Isotope> isotopes;
  for (const auto& [e, n] : parts) {
    // An element met again is skipped, because counts already holds its full number. Looping over
    // parts and not over the map keeps the order of the formula; the map is sorted by pointer.
    if (std::any_of(isotopes.begin(), isotopes.end(),
                    [&](const Isotope& iso) { return iso.symbol == e->symbol; }))
      continue;
    for (const IsotopeData& d : e->isotopes) {
      Isotope iso;
      iso.symbol = std::string(e->symbol);
      iso.z = e->z;
      iso.mass_number = d.mass_number;
      iso.atomic_mass = d.atomic_mass;
      // total is the sum of these same products, so the fractions sum to 1 but for rounding. With
      // masses 1 and 16, H2O has total 18, and H gets 2 * 1 / 18 = 0.111, O 16 / 18 = 0.889.
      iso.mass_fraction = counts[e] * d.abundance * d.atomic_mass / total;
      isotopes.push_back(iso);
    }
  }
  return from_isotopes(name.empty() ? std::string(formula) : std::move(name), std::move(isotopes));
}

// The order of the tests matters: "sodium-iodide" contains a dash and would be taken for an
// isotope list if the materials were not tried first.
Target Target::parse(std::string_view description) {
  const std::string_view text = trim(description);
  if (text.empty()) throw ModelError("target: empty description");
  const std::string key = lower(text);
  for (const Material& m : kMaterials) {
    if (key == m.key) return from_formula(m.formula, std::string(m.name));
  }
  const ElementData* element = find_element(key);
  if (!element) element = find_element(text);  // a symbol, "Ge"
  if (element) return from_formula(element->symbol, std::string(element->name));
  // None of these characters can occur in a formula, so one of them is enough to choose the list.
  if (text.find_first_of("-:@,") != std::string_view::npos) return isotope_list(text);
  return from_formula(text);
}

std::string Target::composition() const {
  std::string out;
  for (const Isotope& iso : isotopes_) {
    out += (out.empty() ? "" : ", ") + iso.name() + " " + shown(iso.mass_fraction);
  }
  return out;
}

}  // namespace uplim::models
