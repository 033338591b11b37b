/*
 * Takes device and inode from stat or fstat, so that names are compared by the file they lead to,
 * not by spelling.
 */
#include "files/file_identity.hpp"

#include <sys/stat.h>

namespace uplim::files {

namespace {

FileIdentity from_stat(const struct stat& info) {
  return FileIdentity{info.st_dev, info.st_ino, S_ISREG(info.st_mode)};
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) noexcept {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return from_stat(info);
}

std::optional<FileIdentity> identity_of_descriptor(int fd) noexcept {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return from_stat(info);
}

bool same_file(const std::string& a, const std::string& b) noexcept {
  const auto first = identity_of(a), second = identity_of(b);
  // Two empty optionals compare equal, so both must hold a value first.
  return first && second && *first == *second;
}

}  // namespace uplim::files
