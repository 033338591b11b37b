// SHA-256 (FIPS 180-4) from OpenSSL's libcrypto, with the processor's SHA
// instructions where it has them: the checksums of the table files in MANIFEST.txt,
// written by the table generator and compared when the tables are loaded.
// A target of its own (uplim::sha256) that the core does not link: a program
// passes sha256_hex to TableOptions::digest (or UseManifestDigest).
//
//     uplim::TableOptions options;
//     options.digest = uplim::sha256_hex;
//     auto tables = uplim::TableSet::load("my-tables", options);
//     std::string hex = uplim::sha256_file("my-tables/CMaxf.txt");  // 64 hex digits
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace uplim {

/// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
/// The digest of a file's bytes; throws std::runtime_error if it cannot be read.
std::string sha256_file(const std::filesystem::path& path);

}  // namespace uplim
