// The files of a table folder as the loads read them: each file whole through
// one open descriptor and a size bound, the manifest through one reader, and
// each table compared with its manifest line from the same bytes its loader
// parses. The core's TableSet and the faithful routines both read this way.
// Errors are records::InputError; the core turns them into TableError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tables/table_files.hpp"
#include "uplim/detail/table_manifest.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::detail {

/// The bytes of `path`, read whole by files::read_bounded_file: only a
/// regular file (a link to one is followed), of at most `max_bytes`. Throws
/// records::InputError (line 0) with its diagnostic.
std::string read_bounded_file(const std::string& path, std::uint64_t max_bytes);

/// The text of a MANIFEST.txt (present). Throws
/// records::InputError naming `source` and the line for a checksum line that
/// is not "SHA256 (<file>) = <64 hex digits>", a file given a checksum twice,
/// or a profile whose scale is not a positive number.
ManifestContents parse_manifest(std::string_view text, const std::string& source);

/// folder/MANIFEST.txt read and parsed (present == false when the folder has
/// none); throws records::InputError as read_bounded_file and parse_manifest.
ManifestContents read_manifest(const std::filesystem::path& folder);

/// How a table file is compared with its manifest line: not at all without
/// both a manifest and a digest; a file the manifest does not list is not
/// compared (a manifest lists the files of the generator jobs that made them).
struct ManifestCheck {
  const ManifestContents* manifest = nullptr;
  TableDigest digest = nullptr;
};

/// The message that refuses the table file `path` whose SHA-256 `have`
/// differs from `want` of its manifest line.
std::string mismatch_message(const std::string& path, const std::string& have,
                             const std::string& want);

/// Empty when `bytes`, the contents of the table file `name` (named in the
/// message as `path`), match their manifest line or are not compared; else
/// the message that refuses the file, with both checksums.
std::string manifest_mismatch(const std::string& path, const std::string& name,
                              std::string_view bytes, const ManifestCheck& check);

/// The table file `path` (whose name is `layout.name`) ready for its loader:
/// read whole, compared with its manifest line, as an input over the same
/// bytes that throws records::InputError for a rule broken. Throws
/// records::InputError for a file that cannot be read or does not match.
records::TextInput open_table_file(const std::filesystem::path& path, const TableFileLayout& layout,
                                   const ManifestCheck& check);

}  // namespace uplim::detail
