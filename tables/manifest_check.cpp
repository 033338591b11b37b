/*
 * Compares a table file's SHA-256 with the one its folder's manifest lists and stops the program
 * when they differ. check_against_manifest tests the switch, then asks manifest_mismatch for a
 * reason, which gets the listed digest from manifest_checksum before hashing anything. An empty
 * reason means there is nothing to refuse.
 */
#include "manifest_check.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

#include "uplim/faithful/table_storage.hpp"
#include "uplim/faithful/tables.hpp"
#include "uplim/sha256.hpp"
#include "uplim/stop.hpp"

namespace uplim {
namespace detail {

std::optional<std::string> manifest_checksum(const std::filesystem::path& manifest,
                                             const std::string& name) {
  std::ifstream in(manifest, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string head = "SHA256 (" + name + ") = ";
  for (std::string line; std::getline(in, line);) {
    // Binary mode keeps the CR of a CRLF line, which would otherwise stay on the digest and spoil
    // the comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first matching line wins.
    if (line.compare(0, head.size(), head) == 0) return line.substr(head.size());
  }
  return std::nullopt;
}

std::string manifest_mismatch(const std::filesystem::path& folder, const std::string& name) {
  const auto want = manifest_checksum(folder / kManifestName, name);
  if (!want) return {};
  std::string have;
  try {
    have = sha256_file(folder / name);
  } catch (const std::runtime_error&) {
    return {};  // a file that cannot be read is reported by its reader
  }
  // Compared as text, so upper-case digits or trailing blanks in the manifest count as a mismatch.
  if (have == *want) return {};
  return name + ": the file does not match " + kManifestName + " (SHA-256 " + have +
         ", the manifest gives " + *want +
         "); it was damaged or changed after the tables were made. Restore it, or remove its "
         "line from the manifest to use it as it is";
}

void check_against_manifest(const std::string& path) {
  if (!manifest_check_state.enabled) return;
  const std::filesystem::path file(path);
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  const std::string why = manifest_mismatch(folder, file.filename().string());
  if (!why.empty()) stop_program(failure_exit_status, why);
}

}  // namespace detail

double UseManifestCheck(const bool& flag) {
  // The flag is process-wide and affects later checks of every table file.
  manifest_check_state.enabled = flag;
  return 0;
}

}  // namespace uplim
