// A scratch folder on a tmpfs in this process's own mount namespace, where a
// test can make device nodes and FIFOs without going near the machine's /dev.
// Programs the test starts afterwards share the namespace.
#pragma once

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace uplim::testing {

class PrivateScratch {
 public:
  PrivateScratch() {
    // Needs CAP_SYS_ADMIN; a process with threads cannot leave its namespace.
    if (::unshare(CLONE_NEWNS) != 0) {
      why_not_ = std::string("cannot make a private mount namespace: ") + std::strerror(errno);
      return;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_not_ = std::string("cannot make the mounts private: ") + std::strerror(errno);
      return;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "uplim-devices.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      why_not_ = std::string("no scratch folder: ") + std::strerror(errno);
      return;
    }
    dir_ = pattern;
    if (::mount("uplim-test", dir_.c_str(), "tmpfs", 0, "size=1m") != 0) {
      why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~PrivateScratch() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  PrivateScratch(const PrivateScratch&) = delete;
  PrivateScratch& operator=(const PrivateScratch&) = delete;

  /// Empty when the scratch folder is ready; else why not (for GTEST_SKIP).
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& dir() const { return dir_; }

  /// A character device node `name` in the scratch folder (1,3 is a null
  /// device, 1,7 a full one); false if it cannot be made.
  bool make_device(const std::string& name, unsigned major, unsigned minor) const {
    return ::mknod((dir_ / name).c_str(), S_IFCHR | 0666, ::makedev(major, minor)) == 0;
  }

 private:
  std::filesystem::path dir_;
  std::string why_not_;
  bool mounted_ = false;
};

/// Whether `path` is (still) a character device node.
inline bool is_character_device(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace uplim::testing
