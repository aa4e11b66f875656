// The WPA pre-shared key of a passphrase and an SSID (IEEE 802.11i: PBKDF2
// with HMAC-SHA1, 4096 rounds, 32 bytes), for a passphrase that the
// supplicant's line reader would not take whole in quotes.
#include <array>
#include <cstdint>
#include <cstring>

#include "wireless/supplicant.h"

namespace {

using Digest = std::array<uint8_t, 20>;

// Derives the key as 64 lowercase hex digits. Two PBKDF2 blocks are computed, each a chain of 4096
// HMACs, and each HMAC runs the hash twice, with the inner digest fed to the outer run.
uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// One object hashes one message: any number of update calls, then finish once, since padding
// alters the state and nothing resets it.
class Sha1 {
 public:
  void update(const uint8_t *data, size_t n) {
    for (size_t i = 0; i < n; i++) {
      block_[fill_++] = data[i];
      if (fill_ == 64) compress();
    }
    length_ += n;
  }
  Digest finish() {
    // Taken before padding, because update counts the padding bytes too.
    uint64_t bits = length_ * 8;
    uint8_t pad = 0x80;
    update(&pad, 1);
    // Zeros up to byte 56 leave room for the 8-byte length. A 60-byte message has no such room
    // after its 0x80, so the zeros run on into another block.
    pad = 0;
    while (fill_ != 56) update(&pad, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; i++) len[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    update(len, 8);
    Digest out;
    for (int i = 0; i < 20; i++) out[i] = static_cast<uint8_t>(h_[i / 4] >> (24 - 8 * (i % 4)));
    return out;
  }

 private:
  void compress() {
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
      w[i] = uint32_t(block_[4 * i]) << 24 | uint32_t(block_[4 * i + 1]) << 16 | uint32_t(block_[4 * i + 2]) << 8 |
             block_[4 * i + 3];
    for (int i = 16; i < 80; i++) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int i = 0; i < 80; i++) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d), k = 0x5a827999;
      } else if (i < 40) {
        f = b ^ c ^ d, k = 0x6ed9eba1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d, k = 0xca62c1d6;
      }
      uint32_t t = rol(a, 5) + f + e + k + w[i];
      // The order matters: each variable takes its neighbour's old value before that one is
      // overwritten.
      e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d, h_[4] += e;
    fill_ = 0;
  }

  uint32_t h_[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  uint8_t block_[64] = {};
  size_t fill_ = 0;
  uint64_t length_ = 0;
};

// HMAC-SHA1 with a key of at most 64 bytes (a passphrase is at most 63).
Digest hmac(const std::string &key, const uint8_t *data, size_t n) {
  uint8_t ipad[64], opad[64];
  for (size_t i = 0; i < 64; i++) {
    uint8_t k = i < key.size() ? static_cast<uint8_t>(key[i]) : 0;
    ipad[i] = k ^ 0x36;
    opad[i] = k ^ 0x5c;
  }
  Sha1 inner;
  inner.update(ipad, 64);
  inner.update(data, n);
  Digest in = inner.finish();
  Sha1 outer;
  outer.update(opad, 64);
  outer.update(in.data(), in.size());
  return outer.finish();
}

// Block i (from 1) of PBKDF2.
Digest pbkdf2_block(const std::string &pass, const std::string &salt, uint32_t i) {
  std::string first = salt;
  // The block number follows the salt, high byte first: block 1 adds 00 00 00 01.
  for (int s = 24; s >= 0; s -= 8) first += static_cast<char>((i >> s) & 0xff);
  Digest u = hmac(pass, reinterpret_cast<const uint8_t *>(first.data()), first.size());
  Digest t = u;
  // Starts at 1 because the HMAC above was the first of the 4096.
  for (int round = 1; round < 4096; round++) {
    u = hmac(pass, u.data(), u.size());
    for (size_t j = 0; j < t.size(); j++) t[j] ^= u[j];
  }
  return t;
}

}  // namespace

std::string wpa_psk_hex(const std::string &passphrase, const std::string &ssid) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // A block gives 20 bytes, or 40 digits, so the second one supplies the last 24 from its first 12
  // bytes.
  for (uint32_t i = 1; i <= 2; i++) {
    Digest d = pbkdf2_block(passphrase.substr(0, 64), ssid, i);
    for (size_t j = 0; j < d.size() && hex.size() < 64; j++) {
      hex += digits[d[j] >> 4];
      hex += digits[d[j] & 15];
    }
  }
  return hex;
}
