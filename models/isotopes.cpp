/*
 * Holds constant isotope data for eleven elements and the symbols of all 118, both searched from
 * front to back. The two tables are independent: "He" has atomic number 2 here but no isotope
 * data, so a caller can tell an untabulated element from an unknown symbol. Results point into
 * static tables and stay valid for the whole run.
 */
#include "uplim/models/isotopes.hpp"

#include <array>
#include <string>

namespace uplim::models {

namespace {

// Abundances: the IUPAC representative isotopic compositions; atomic masses:
// the atomic mass evaluation as tabulated by NIST (docs/models.md).
constexpr IsotopeData kCarbon[] = {{12, 12.0, 0.9893}, {13, 13.0033548378, 0.0107}};
// Each row is a mass number, an atomic mass in u and a share of the element's atoms. The shares of
// an element add up to 1, here 0.99757 + 0.00038 + 0.00205, and an edit must keep that sum.
constexpr IsotopeData kOxygen[] = {
    {16, 15.9949146221, 0.99757}, {17, 16.9991315, 0.00038}, {18, 17.9991604, 0.00205}};
constexpr IsotopeData kFluorine[] = {{19, 18.9984032, 1.0}};
constexpr IsotopeData kSodium[] = {{23, 22.98976967, 1.0}};
constexpr IsotopeData kSilicon[] = {
    {28, 27.9769265327, 0.92223}, {29, 28.97649472, 0.04685}, {30, 29.97377022, 0.03092}};
constexpr IsotopeData kArgon[] = {
    {36, 35.96754628, 0.003336}, {38, 37.9627322, 0.000629}, {40, 39.962383123, 0.996035}};
constexpr IsotopeData kCalcium[] = {{40, 39.9625912, 0.96941}, {42, 41.9586183, 0.00647},
                                    {43, 42.9587668, 0.00135}, {44, 43.9554811, 0.02086},
                                    {46, 45.9536928, 0.00004}, {48, 47.952534, 0.00187}};
constexpr IsotopeData kGermanium[] = {{70, 69.9242504, 0.2057},
                                      {72, 71.9220762, 0.2745},
                                      {73, 72.9234594, 0.0775},
                                      {74, 73.9211782, 0.3650},
                                      {76, 75.9214027, 0.0773}};
constexpr IsotopeData kIodine[] = {{127, 126.904468, 1.0}};
constexpr IsotopeData kXenon[] = {
    {124, 123.9058958, 0.000952}, {126, 125.904269, 0.000890},  {128, 127.9035304, 0.019102},
    {129, 128.9047795, 0.264006}, {130, 129.9035079, 0.040710}, {131, 130.9050819, 0.212324},
    {132, 131.9041545, 0.269086}, {134, 133.9053945, 0.104357}, {136, 135.90722, 0.088573}};
constexpr IsotopeData kTungsten[] = {{180, 179.946706, 0.0012},
                                     {182, 181.948206, 0.2650},
                                     {183, 182.9502245, 0.1431},
                                     {184, 183.9509326, 0.3064},
                                     {186, 185.954362, 0.2843}};

// The number in each row must agree with the symbol's place in kSymbols, since nothing compares
// the two: "Xe" is 54 here and the 54th symbol there.
constexpr ElementData kElements[] = {
    {"C", "carbon", 6, kCarbon},      {"O", "oxygen", 8, kOxygen},
    {"F", "fluorine", 9, kFluorine},  {"Na", "sodium", 11, kSodium},
    {"Si", "silicon", 14, kSilicon},  {"Ar", "argon", 18, kArgon},
    {"Ca", "calcium", 20, kCalcium},  {"Ge", "germanium", 32, kGermanium},
    {"I", "iodine", 53, kIodine},     {"Xe", "xenon", 54, kXenon},
    {"W", "tungsten", 74, kTungsten},
};

// The position carries the meaning: index i holds element i + 1, so a symbol inserted or swapped
// renumbers others. Too few entries would still compile and leave empty strings at the end.
constexpr std::array<std::string_view, 118> kSymbols = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db",
    "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og"};

}  // namespace

std::span<const ElementData> tabulated_elements() {
  return kElements;
}

// Matches the symbol or the name exactly, case included: "Xe" and "xenon" are found, "xe" and
// "Xenon" are not. An element without isotope data gives null, which the caller must test.
const ElementData* find_element(std::string_view key) {
  for (const ElementData& e : kElements) {
    if (e.symbol == key || e.name == key) return &e;
  }
  return nullptr;
}

// Returns 0 for an unknown symbol, which no element uses because the numbers start at 1. "Fe" sits
// at index 25 and gives 26.
int atomic_number(std::string_view symbol) {
  for (std::size_t i = 0; i < kSymbols.size(); ++i) {
    if (kSymbols[i] == symbol) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace uplim::models
