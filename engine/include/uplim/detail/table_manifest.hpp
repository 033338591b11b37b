// What MANIFEST.txt of a table folder says, as the engine reads and writes
// it: the generator's header lines, its job sections and the checksum of
// each table file. The core's uplim::TableManifest is this with its reading
// and writing; the faithful loads compare their files with it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uplim {

/// A SHA-256 function: the digest of `bytes` as 64 lower-case hex digits.
/// The core computes none of its own; uplim::sha256_hex of <uplim/sha256.hpp>
/// (target uplim::sha256) is one.
using TableDigest = std::string (*)(std::string_view bytes);

namespace detail {

/// The contents of MANIFEST.txt; present is false when the folder has none.
struct ManifestContents {
  bool present = false;
  std::string generator_version;              ///< "generator version: 1.0"
  std::string profile;                        ///< "profile: production, scale 1" -> "production"
  double scale = 1;                           ///< "profile: quick, scale 0.01" -> 0.01
  std::map<std::string, std::string> sha256;  ///< file name -> hex digest
  std::string seed;      ///< "seed: 20261221" -> "20261221"; empty without the line
  std::string last_run;  ///< "last run: wall time 1000.1 s, 12 threads" -> after "last run: "
  /// One job's section of the generator's report: "job <name>", then its
  /// "  <key>: <value>" lines in order ("files" lists the job's files).
  struct Job {
    std::string name;
    std::vector<std::pair<std::string, std::string>> lines;
  };
  std::vector<Job> jobs;
  /// The manifest says the tables come from a quick or scaled-down run, not
  /// a production run at full size (a manifest without a profile line says
  /// nothing about it).
  bool preliminary() const {
    return present && !profile.empty() && (profile != "production" || scale < 1);
  }

  /// The manifest's text as the table generator writes it: the header lines
  /// that have a value, each job's section, then the checksum lines, those of
  /// the jobs' "files" in their order first, any other by name. The text of
  /// a manifest that the generator wrote parses back to the same text.
  std::string text() const;
};

}  // namespace detail
}  // namespace uplim
