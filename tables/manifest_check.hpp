// The check of a table file against the SHA-256 that MANIFEST.txt of its
// folder gives for it. A folder without a manifest, or a file that its
// manifest does not list, is not checked (a manifest lists the files of the
// generator jobs that wrote them).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace uplim::detail {

inline constexpr const char* kManifestName = "MANIFEST.txt";

/// The checksum (64 lower-case hex digits) that `manifest` gives for the
/// file `name` on a line "SHA256 (name) = hex"; none if the manifest is
/// missing or has no such line.
std::optional<std::string> manifest_checksum(const std::filesystem::path& manifest,
                                             const std::string& name);

/// Empty if `folder`/`name` matches its manifest (or is not listed); else the
/// message that refuses it, naming the file and both checksums.
std::string manifest_mismatch(const std::filesystem::path& folder, const std::string& name);

/// The faithful loaders' one line: stops the program (exit status 1) with the
/// message of manifest_mismatch for the table file `path` (a bare name is in
/// the working directory), unless the check is switched off with
/// UseManifestCheck(false).
void check_against_manifest(const std::string& path);

}  // namespace uplim::detail
