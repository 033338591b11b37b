// SHA-256 through OpenSSL's EVP interface, which uses the processor's SHA
// extensions (or its vector units) where it has them.
#include "uplim/sha256.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace uplim {

namespace {

struct MdFree {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Fetched once: an implicit fetch by every digest would look the
// algorithm up again.
const EVP_MD* sha256_algorithm() {
  static const std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  if (!md) throw std::runtime_error("OpenSSL's libcrypto offers no SHA-256");
  return md.get();
}

std::string hex(const unsigned char* digest, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(2 * size, '0');
  for (unsigned i = 0; i < size; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return out;
}

// Feeds the context from `read` until it returns 0 bytes; the hex digest.
template <class Read>
std::string digest_of(Read read) {
  const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), sha256_algorithm(), nullptr) != 1) {
    throw std::runtime_error("cannot start a SHA-256 digest");
  }
  for (;;) {
    const auto [data, size] = read();
    if (size == 0) break;
    if (EVP_DigestUpdate(context.get(), data, size) != 1) {
      throw std::runtime_error("SHA-256 digest failed");
    }
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(context.get(), out, &size) != 1) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  return hex(out, size);
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  bool given = false;
  return digest_of([&]() -> std::pair<const char*, std::size_t> {
    if (given) return {nullptr, 0};
    given = true;
    return {bytes.data(), bytes.size()};
  });
}

std::string sha256_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::vector<char> block(1 << 16);
  std::string out = digest_of([&]() -> std::pair<const char*, std::size_t> {
    if (!in) return {nullptr, 0};
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    return {block.data(), static_cast<std::size_t>(in.gcount())};
  });
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return out;
}

}  // namespace uplim
