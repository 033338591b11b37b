// Result files that are complete or absent: the one way every program of
// uplim writes a file of results (the `uplim` command, the coverage tool,
// the table generator's manifest and work folder).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace uplim::files {

/// A file that cannot be written or is refused; what() names it and says why.
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Whether to wait for the data to reach the disk before the rename (so that
/// even a crash of the machine leaves the old or the new contents).
enum class Durability { synced, unsynced };

/// Writes `text` to `path` as one complete file:
///  - a regular file, or a name that does not exist yet, is written into a
///    new temporary file of a unique name in the same folder (created with
///    O_CREAT | O_EXCL | O_NOFOLLOW, so never through a link planted there),
///    flushed, given the old file's permissions, and renamed over `path`:
///    `path` names the old contents or all of the new ones, never a part;
///  - anything else (a character device such as /dev/null, a FIFO, a
///    terminal, /dev/stdout to a pipe) is opened and written directly, with
///    no truncation and no renaming, and its write errors are reported.
/// A symbolic link at `path` is followed: the file it names is replaced,
/// never the link. A write beyond the file-size limit fails as a full disk
/// does (SIGXFSZ is ignored). Throws OutputError naming `path`.
///
///     uplim::files::write_file("limit.json", text);
void write_file(const std::filesystem::path& path, std::string_view text,
                Durability durability = Durability::synced);

/// Checks, before long work, that write_file(path, ...) can succeed, and
/// changes nothing: for a regular file or a new name, a temporary file is
/// created in the folder and removed again (the file itself is not opened);
/// for a device or FIFO, write permission is checked without opening it.
/// Throws OutputError naming `path`.
void check_writable(const std::filesystem::path& path);

/// An input of a run that an output must not replace: a path, or standard
/// input ("-").
struct NamedInput {
  std::string path;  ///< "-" for standard input
  std::string role;  ///< what it is for messages ("the events", "--spectra")
};

/// Throws OutputError when the regular file `output` (after links) is one of
/// `inputs` (the same device and inode, whatever names or links lead to
/// them), so that a result never replaces the data it came from. Devices
/// and FIFOs shared by an input and an output are no files to protect.
/// `option` names the output in the message ("-o", "--limits").
void refuse_output_that_is_an_input(const std::filesystem::path& output,
                                    const std::vector<NamedInput>& inputs,
                                    const std::string& option);

}  // namespace uplim::files
