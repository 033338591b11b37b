// Which file a name or a descriptor leads to: its device and inode, the same
// for every name, hard link or symbolic link of one file.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace uplim::files {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool regular = false;  ///< a regular file (not a device, FIFO, folder ...)
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
  }
};

/// The file `path` leads to (links followed); nothing when it does not exist.
std::optional<FileIdentity> identity_of(const std::string& path) noexcept;
/// The file open on descriptor `fd`; nothing when `fd` is not open.
std::optional<FileIdentity> identity_of_descriptor(int fd) noexcept;

/// True when both names exist and are the same file.
bool same_file(const std::string& a, const std::string& b) noexcept;

}  // namespace uplim::files
