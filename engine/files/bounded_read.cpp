/*
 * Reads a regular file whole into a string, or returns a message saying why not. The file is
 * opened first and then examined through its descriptor, so the checks apply to the very file that
 * is read. The bound is tested on the reported size and again on the bytes received, since a file
 * can grow meanwhile.
 */
#include "files/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "records/system_error_text.hpp"

namespace uplim::files {
namespace {

const char* file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

BoundedRead refused(std::string why) {
  BoundedRead r;
  r.error = std::move(why);
  return r;
}

std::string too_large(const std::string& path, std::uint64_t size, std::uint64_t max_bytes,
                      std::string_view bound) {
  return "cannot read '" + path + "': " + (size > max_bytes ? std::to_string(size) : "more than") +
         " bytes, more than the " + std::to_string(max_bytes) + " " + std::string(bound);
}

}  // namespace

BoundedRead read_bounded_file(const std::string& path, std::uint64_t max_bytes,
                              std::string_view bound) {
  using records::detail::file_failure;
  // O_NONBLOCK: opening a FIFO for reading does not wait for a writer.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return refused(file_failure("cannot open", path, errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return refused(file_failure("cannot read", path, errno));
  if (!S_ISREG(info.st_mode)) {
    return refused("cannot read '" + path + "': it is " + file_kind(info.st_mode) +
                   ", not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) return refused(too_large(path, size, max_bytes, bound));
  BoundedRead r;
  std::string& bytes = r.bytes;
  // A reported size of 0 leaves the buffer empty; the loop then grows it before the first read,
  // because a read of 0 bytes would look like the end.
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t have = 0;
  for (;;) {
    // One byte more than the size says, to see the end (or a file that grows).
    if (have == bytes.size()) {
      if (have > max_bytes) return refused(too_large(path, have, max_bytes, bound));
      // For a file of 10000 bytes the full buffer grows to 15000, the next read returns 0, and the
      // final resize cuts it back to 10000.
      bytes.resize(have + (have < 4096 ? 4096 : have / 2));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any byte arrived, so it is tried again.
      if (errno == EINTR) continue;
      return refused(file_failure("cannot read", path, errno));
    }
    have += static_cast<std::size_t>(n);
  }
  // The buffer may be larger than the bound: with a bound of 5000 and 4000 bytes held it grows to
  // 8096, and a file that reaches 6000 ends without filling it.
  if (have > max_bytes) return refused(too_large(path, have, max_bytes, bound));
  bytes.resize(have);
  return r;
}

}  // namespace uplim::files
