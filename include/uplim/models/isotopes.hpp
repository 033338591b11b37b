// Stable isotopes of the elements of the common dark-matter targets: mass
// number, atomic mass and natural abundance (docs/models.md gives the sources
// and the comparison with an independent table).
#pragma once

#include <span>
#include <string_view>

namespace uplim::models {

/// One isotope of the table.
struct IsotopeData {
  int mass_number;
  double atomic_mass;  ///< in u (the atom, electrons included)
  double abundance;    ///< natural abundance, a share of the element's atoms
};

/// One element of the table with its natural isotopes.
struct ElementData {
  std::string_view symbol;
  std::string_view name;  ///< lower case ("xenon")
  int z;
  std::span<const IsotopeData> isotopes;
};

/// The elements with tabulated isotopes: C, O, F, Na, Si, Ar, Ca, Ge, I, Xe, W.
std::span<const ElementData> tabulated_elements();
/// The element of a symbol or a lower-case name, or null if it is not tabulated.
const ElementData* find_element(std::string_view symbol_or_name);
/// The atomic number of any element symbol ("H" .. "Og"), 0 if there is none.
int atomic_number(std::string_view symbol);

}  // namespace uplim::models
