#include "uplim/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace uplim {
namespace {

// Test vectors of FIPS 180-2, appendix B, and the empty message.
TEST(Sha256, FipsVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Block boundaries: the same message fed in pieces that straddle the 56- and
// 64-byte marks must give the digest of the whole.
TEST(Sha256, PiecewiseUpdatesEqualWholeMessage) {
  std::string msg;
  for (int i = 0; i < 200; ++i) msg.push_back(static_cast<char>('A' + i % 50));
  for (std::size_t cut : {1u, 55u, 56u, 63u, 64u, 65u, 119u, 128u}) {
    for (std::size_t len : {55u, 56u, 57u, 64u, 120u, 200u}) {
      if (cut > len) continue;
      Sha256 h;
      h.update(msg.substr(0, cut));
      h.update(msg.substr(cut, len - cut));
      EXPECT_EQ(h.finish_hex(), sha256_hex(msg.substr(0, len))) << cut << " " << len;
    }
  }
}

}  // namespace
}  // namespace uplim
