// SHA-256 (FIPS 180-4): the checksums of the table files in MANIFEST.txt,
// written by the table generator and checked when the tables are loaded.
//
//     std::string hex = uplim::sha256_file("data/CMaxf.txt");  // 64 hex digits
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace uplim {

class Sha256 {
 public:
  Sha256() noexcept;
  void update(const void* data, std::size_t size) noexcept;
  void update(std::string_view text) noexcept { update(text.data(), text.size()); }
  /// The digest; the object must not be updated afterwards.
  std::array<std::uint8_t, 32> finish() noexcept;
  /// The digest as 64 lower-case hexadecimal digits.
  std::string finish_hex();

 private:
  void compress(const std::uint8_t* block) noexcept;
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes so far
};

std::string sha256_hex(std::string_view text);
/// Digest of a file's bytes; throws std::runtime_error if it cannot be read.
std::string sha256_file(const std::filesystem::path& path);

}  // namespace uplim
