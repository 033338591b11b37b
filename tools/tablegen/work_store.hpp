// The work folder: finished units, kept so that an interrupted run resumes
// and so that shards computed on different machines can be merged.
//
// Layout: <work>/<job>-<fingerprint>/unit-000012.txt. The fingerprint is a
// digest of everything that decides a unit's bytes (generator version, seed,
// profile, scale, job, and the digests of the files the job reads), so units
// of another configuration are never picked up: they live in another folder.
// Every unit file starts with a line that repeats job, unit and fingerprint
// and gives the payload's length and SHA-256; a file that does not match (a
// truncated copy, a file from elsewhere) is treated as missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace uplim::tablegen {

struct UnitRecord {
  std::string payload;
  double seconds = 0;    // wall time of the computation
  unsigned threads = 0;  // threads it ran on
};

class WorkStore {
 public:
  WorkStore(std::filesystem::path root, std::string job, std::string fingerprint);

  const std::filesystem::path& folder() const noexcept { return folder_; }
  /// Creates the folder and writes a description of the configuration into it.
  void prepare(const std::string& description) const;
  std::filesystem::path unit_path(std::size_t unit) const;
  /// The unit's record if a valid one exists.
  std::optional<UnitRecord> load(std::size_t unit) const;
  /// Writes the unit atomically (a temporary file in the same folder, renamed
  /// over the final name).
  void store(std::size_t unit, const UnitRecord& record) const;

 private:
  std::string header(std::size_t unit, const UnitRecord& record) const;
  std::filesystem::path folder_;
  std::string job_;
  std::string fingerprint_;
};

/// Writes `contents` to `path` atomically (files::write_file, without waiting
/// for the disk). Throws std::runtime_error on failure.
void write_file_atomically(const std::filesystem::path& path, const std::string& contents);
/// The whole file; throws std::runtime_error if it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace uplim::tablegen
