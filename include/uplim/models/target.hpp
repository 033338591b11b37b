// A target material as the isotopes it is made of, each with its share of
// the target's mass.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace uplim::models {

/// One isotope of a target.
struct Isotope {
  std::string symbol;        ///< the element, "Xe"
  int z = 0;                 ///< atomic number
  int mass_number = 0;       ///< A
  double atomic_mass = 0;    ///< in u, electrons included
  double mass_fraction = 0;  ///< its share of the target's mass
  /// "Xe-131".
  std::string name() const;
  /// The nucleus's mass in GeV: the atomic mass less Z electron masses.
  double nuclear_mass() const;
};

/// A target: a name and its isotopes (mass fractions summing to 1).
///
///     auto xe = uplim::models::Target::parse("xenon");           // natural xenon
///     auto cawo4 = uplim::models::Target::parse("CaWO4");        // a chemical formula
///     auto mine = uplim::models::Target::parse("Xe-129:0.5,Xe-131:0.5");
class Target {
 public:
  /// A target from its description, one of
  ///  - a material: xenon, argon, germanium, silicon, NaI (sodium-iodide),
  ///    CaWO4 (calcium-tungstate), CF3I, C3F8, or an element's name;
  ///  - a chemical formula over the tabulated elements ("GeO2", "C3F8"), each
  ///    element with its natural isotopes;
  ///  - a list of isotopes with their mass fractions, "Xe-129:0.5,Xe-131:0.5"
  ///    (tabulated isotopes by name; any other as "Sym-A@mass" with its
  ///    atomic mass in u; a single isotope needs no fraction).
  /// Throws ModelError naming what it could not read.
  static Target parse(std::string_view description);
  /// A target of a chemical formula, each element's isotopes at their
  /// natural abundance.
  static Target from_formula(std::string_view formula, std::string name = "");
  /// A target of given isotopes; their mass fractions must be > 0 and sum to
  /// 1 within 1e-6 (they are then scaled to sum to 1).
  static Target from_isotopes(std::string name, std::vector<Isotope> isotopes);

  const std::string& name() const { return name_; }
  std::span<const Isotope> isotopes() const { return isotopes_; }
  /// "Xe-124 0.000891, Xe-126 ..." : each isotope with its mass fraction.
  std::string composition() const;

 private:
  std::string name_;
  std::vector<Isotope> isotopes_;
};

}  // namespace uplim::models
