// Reading a whole file of bounded size: tables, manifests, shard files. Only
// a regular file is read (a link to one is followed); a FIFO, a device or a
// folder is refused without waiting for it, and a file larger than the bound
// without reading it, so that a name put in the wrong place can neither block
// a program nor exhaust its memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace uplim::files {

/// The bytes of a file read whole, or why they could not be read.
struct BoundedRead {
  std::string bytes;
  /// Empty when the file was read; else the diagnostic, naming the file:
  /// "cannot open '<path>': <reason> (working directory <cwd>)", "cannot read
  /// '<path>': it is a FIFO, not a regular file", "cannot read '<path>': <n>
  /// bytes, more than the <max_bytes> <bound>" and the like.
  std::string error;
  explicit operator bool() const { return error.empty(); }
};

/// Reads `path` whole, of at most `max_bytes`; `bound` says in the message
/// what the bound is ("that a file of its layout can take").
///
///     const auto read = uplim::files::read_bounded_file("data/CMaxf.txt", 1 << 20,
///                                                       "that a table file can take");
///     if (!read) throw std::runtime_error(read.error);
BoundedRead read_bounded_file(const std::string& path, std::uint64_t max_bytes,
                              std::string_view bound);

}  // namespace uplim::files
