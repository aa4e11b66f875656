// MD5 against the RFC 1321 test suite, MD5-crypt against the C library's
// crypt(3) results for the same password and salt, and fresh salts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/platform/text/crypt.h"

namespace {

// Checks the hash helpers against fixed answers. md5_hex is compared with known digests and
// md5_crypt with complete hash strings, while zencrypt is checked by feeding its own result back
// to md5_crypt as the salt. The text forms must cut to the buffer they are given, and a file that
// cannot be opened must give null.
TEST(Md5, Rfc1321Suite) {
  const struct {
    std::string in, hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &c : cases) EXPECT_EQ(md5_hex(c.in), c.hex) << c.in;
}

TEST(Md5Crypt, MatchesTheCLibrary) {
  const struct {
    const char *password, *salt, *hash;
  } cases[] = {
      {"", "$1$saltsalt$", "$1$saltsalt$5Jhcit4zN9UlGiA0txPkO0"},
      {"password", "$1$abcdefgh$", "$1$abcdefgh$G//4keteveJp0qb8z2DxG/"},
      // Longer than the 16 bytes of one digest.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "$1$12345678$",
       "$1$12345678$beiWYJUUHF.ZVo9A4ag9w0"},
      // Only 8 salt characters count; a short salt ends at its '$'.
      {"pa:ss", "$1$longersaltvalue$", "$1$longersa$Pkfplt3/gNPUh/DwPvO7Z0"},
      {"x", "$1$ab$cd", "$1$ab$e2KlfqG5YBMTjSz7XF.Eu1"},
  };
  for (const auto &c : cases) EXPECT_EQ(md5_crypt(c.password, c.salt), c.hash) << c.password;
}

TEST(Md5Crypt, ZencryptDrawsAFreshSaltThatVerifies) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    // The result is 34 characters: "$1$" (3), the salt (8), "$" (1) and the digest (22). With its
    // NUL it takes 35 of these 36 bytes.
    char buffer[36];
    const std::string hash = zencrypt("secret", buffer);
    ASSERT_EQ(hash.size(), 34u) << hash;
    EXPECT_EQ(hash.substr(0, 3), "$1$");
    EXPECT_EQ(hash[11], '$');
    // A whole hash can stand as the salt argument, because the salt ends at its '$'; the same
    // password must then give the same text again.
    EXPECT_EQ(md5_crypt("secret", hash), hash);
    seen.insert(hash);
  }
  EXPECT_EQ(seen.size(), 4u) << "salts repeat";
}

TEST(HashText, CutToTheBufferAndFailsOnAMissingFile) {
  char small[9], full[40];
  // Nine bytes hold 8 of the 32 digits and the NUL.
  EXPECT_STREQ(hash_string("abc", small, sizeof small), "90015098");
  EXPECT_STREQ(hash_string("abc", full, sizeof full), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hash_file_string("/nonexistent/devices", full, sizeof full), nullptr);
}

}  // namespace
