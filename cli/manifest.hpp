// What a table folder's MANIFEST.txt says: generator version, profile and
// scale, and a SHA-256 per file ("SHA256 (CMaxf.txt) = <64 hex digits>").
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace uplim::cli {

struct ManifestFacts {
  std::string generator_version;              ///< "generator version: 1.0"
  std::string profile;                        ///< "profile: production, scale 1" -> "production"
  double scale = 1;                           ///< -> 1
  std::map<std::string, std::string> sha256;  ///< file name -> hex digest
  /// A production run at full size: anything else (quick, scaled down) is
  /// preliminary and refused for limits unless the user allows it.
  bool preliminary() const { return profile != "production" || scale < 1; }
};

/// Parses a manifest's text; throws InputError (see input_readers.hpp) for a
/// checksum line it cannot read or a manifest without a profile line.
ManifestFacts parse_manifest(std::string_view text, std::string_view source);

}  // namespace uplim::cli
