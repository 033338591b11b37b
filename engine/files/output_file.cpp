#include "files/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "files/file_identity.hpp"
#include "files/file_size_signal.hpp"

namespace uplim::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& reason) {
  throw OutputError("cannot write the output file " + path.string() + ": " + reason);
}

[[noreturn]] void fail_errno(const fs::path& path, int error) {
  fail(path, std::strerror(error));
}

// The name to write: a symbolic link is followed to the file it names (which
// need not exist yet), so that the rename replaces that file, never the
// link (nor a link such as /dev/stdout in a system folder).
fs::path followed(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  const fs::path resolved = fs::canonical(path, ec);
  if (!ec) return resolved;
  const fs::path target = fs::read_symlink(path, ec);  // a link to a file still to come
  if (ec) return path;
  return target.is_absolute() ? target : path.parent_path() / target;
}

enum class Kind { absent, regular, folder, other };

// What `destination` is; fails (naming `path`) when that cannot be told.
Kind kind_of(const fs::path& destination, const fs::path& path, struct stat& info) {
  if (::stat(destination.c_str(), &info) != 0) {
    if (errno == ENOENT) return Kind::absent;
    fail_errno(path, errno);
  }
  if (S_ISREG(info.st_mode)) return Kind::regular;
  if (S_ISDIR(info.st_mode)) return Kind::folder;
  return Kind::other;
}

// A new, empty file of a unique name in the folder of `destination`, created
// exclusively (never an existing file, never through a link); -1 and errno
// on failure.
int create_temporary(const fs::path& destination, fs::path& temporary) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  // Hidden, so that a glob over the results (part-*.json) never takes it;
  // short enough for a file name of at most 255 bytes.
  const std::string name = destination.filename().string().substr(0, 200);
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx",
                  static_cast<unsigned long long>(random() ^ counter.fetch_add(1)));
    temporary = folder / ("." + name + "." + suffix + ".part");
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// 0 on success, else the errno of the failed write.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes to a device, FIFO or terminal as it is: no truncation, no rename.
void write_directly(const fs::path& destination, const fs::path& path, std::string_view text) {
  const int fd = ::open(destination.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail_errno(path, errno);
  int error = write_all(fd, text);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) fail_errno(path, error);
}

void write_replacing(const fs::path& destination, const fs::path& path, std::string_view text,
                     const struct stat* old, Durability durability) {
  fs::path temporary;
  const int fd = create_temporary(destination, temporary);
  if (fd < 0) fail_errno(path, errno);
  int error = write_all(fd, text);
  // The new file keeps the permissions of the one it replaces.
  if (error == 0 && old && ::fchmod(fd, old->st_mode & 07777) != 0) error = errno;
  if (error == 0 && durability == Durability::synced && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), destination.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    fail_errno(path, error);
  }
}

}  // namespace

void write_file(const fs::path& path, std::string_view text, Durability durability) {
  ignore_file_size_signal();
  const fs::path destination = followed(path);
  struct stat info {};
  switch (kind_of(destination, path, info)) {
    case Kind::folder:
      fail(path, "it is a folder");
    case Kind::other:
      write_directly(destination, path, text);
      return;
    case Kind::regular:
      write_replacing(destination, path, text, &info, durability);
      return;
    case Kind::absent:
      write_replacing(destination, path, text, nullptr, durability);
      return;
  }
}

void check_writable(const fs::path& path) {
  const fs::path destination = followed(path);
  struct stat info {};
  switch (kind_of(destination, path, info)) {
    case Kind::folder:
      fail(path, "it is a folder");
    case Kind::other:
      if (::access(destination.c_str(), W_OK) != 0) fail_errno(path, errno);
      return;
    case Kind::regular:
    case Kind::absent:
      break;
  }
  fs::path temporary;
  const int fd = create_temporary(destination, temporary);
  if (fd < 0) fail_errno(path, errno);
  ::close(fd);
  ::unlink(temporary.c_str());
}

void refuse_output_that_is_an_input(const fs::path& output, const std::vector<NamedInput>& inputs,
                                    const std::string& option) {
  if (output.empty() || output == "-") return;
  const auto out = identity_of(output.string());
  if (!out || !out->regular) return;
  for (const NamedInput& input : inputs) {
    if (input.path.empty()) continue;
    const bool standard_input = input.path == "-";
    const auto in = standard_input ? identity_of_descriptor(0) : identity_of(input.path);
    if (!in || !(*in == *out)) continue;
    throw OutputError(option + " " + output.string() + " is the same file as " + input.role + " (" +
                      (standard_input ? std::string("standard input") : input.path) +
                      "; a link to it or the same name): refusing to overwrite an input with "
                      "the result");
  }
}

}  // namespace uplim::files
