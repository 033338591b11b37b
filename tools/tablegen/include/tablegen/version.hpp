// Version of the table generator. It enters the fingerprint of every unit in
// the work folder and the manifest: change it whenever a change to the code
// changes the numbers a unit produces, so that old units are not reused.
#pragma once

namespace uplim::tablegen {

inline constexpr const char* kGeneratorVersion = "1.0";
/// The same as a number, for the numeric metadata fields of the table headers.
inline constexpr double kGeneratorVersionNumber = 1.0;

}  // namespace uplim::tablegen
