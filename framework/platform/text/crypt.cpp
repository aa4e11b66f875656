// MD5 (RFC 1321) and the MD5-crypt password scheme, written here because the
// program uses no library beyond the C++ standard library: the accounts
// service stores the administrator's password as an MD5-crypt text, and
// driver detection remembers a device list by its digest.
#include "framework/platform/text/crypt.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>


namespace {

// update() gathers input in block_ and runs transform() on every full 64 bytes, so data may come
// in pieces of any size; finish() pads the rest through update() and writes out state_. Between
// calls used_ stays below 64.
class Md5 {
 public:
  Md5() = default;
  void update(std::string_view data) {
    for (unsigned char c : data) {
      block_[used_++] = c;
      if (used_ == 64) {
        transform();
        used_ = 0;
      }
    }
    length_ += data.size();
  }
  void update(const unsigned char *data, size_t n) {
    update(std::string_view(reinterpret_cast<const char *>(data), n));
  }
  // The 16 digest bytes; the object is spent afterwards.
  void finish(unsigned char out[16]) {
    // Taken before padding, because update() adds the padding to length_ too.
    const uint64_t bits = length_ * 8;
    static const unsigned char pad[64] = {0x80};
    // Pads to 56 bytes modulo 64, leaving 8 for the length. With 10 bytes waiting n is 46; with 56
    // there is no room left for the 0x80 byte, so n is 64 and the padding runs on into another
    // block.
    size_t n = used_ < 56 ? 56 - used_ : 120 - used_;
    update(pad, n);
    unsigned char len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (8 * i));
    update(len, 8);
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<unsigned char>(state_[i] >> (8 * k));
  }

 private:
  static uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
  void transform() {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    // Words are put together byte by byte, low byte first, so the digest is the same on big-endian
    // machines.
    for (int i = 0; i < 16; ++i)
      m[i] = uint32_t(block_[4 * i]) | uint32_t(block_[4 * i + 1]) << 8 |
             uint32_t(block_[4 * i + 2]) << 16 | uint32_t(block_[4 * i + 3]) << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // Each of the four rounds of 16 steps takes all 16 words once, in its own order: steps 16, 17
    // and 18 read words 1, 6 and 11.
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      uint32_t next = d;
      d = c;
      c = b;
      b = b + rotl(a + f + K[i] + m[g], R[i]);
      a = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
  }

  uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  unsigned char block_[64] = {};
  size_t used_ = 0;
  uint64_t length_ = 0;
};

using Digest = unsigned char[16];

const char kCrypt64[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Low six bits come first: v = 1 with n = 2 gives "/.".
void to64(std::string *out, uint32_t v, int n) {
  while (n-- > 0) {
    out->push_back(kCrypt64[v & 0x3f]);
    v >>= 6;
  }
}

}  // namespace

std::string md5_hex(std::string_view data) {
  Md5 md5;
  md5.update(data);
  Digest d;
  md5.finish(d);
  std::string hex;
  for (unsigned char c : d) {
    hex.push_back("0123456789abcdef"[c >> 4]);
    hex.push_back("0123456789abcdef"[c & 15]);
  }
  return hex;
}

std::string md5_crypt(std::string_view pw, std::string_view salt) {
  const std::string_view magic = "$1$";
  // A whole stored hash may serve as salt: "$1$abc$..." is cut to "abc", so hashing a typed
  // password with the stored text gives a result to compare with it.
  if (salt.substr(0, 3) == magic) salt.remove_prefix(3);
  salt = salt.substr(0, std::min(salt.find('$'), size_t{8}));

  Md5 alt_ctx;
  alt_ctx.update(pw);
  alt_ctx.update(salt);
  alt_ctx.update(pw);
  Digest alt;
  alt_ctx.finish(alt);

  Md5 ctx;
  ctx.update(pw);
  ctx.update(magic);
  ctx.update(salt);
  for (size_t left = pw.size(); left > 0; left -= std::min(left, size_t{16}))
    ctx.update(alt, std::min(left, size_t{16}));
  const char zero = '\0', first = pw.empty() ? zero : pw[0];
  // One byte for each binary digit of the length, lowest first: length 5 (101) adds a NUL, the
  // first character and a NUL.
  for (size_t i = pw.size(); i; i >>= 1) ctx.update(std::string_view(i & 1 ? &zero : &first, 1));
  Digest final;
  ctx.finish(final);

  // A thousand rounds, to make guessing slow.
  for (int i = 0; i < 1000; ++i) {
    Md5 round;
    if (i & 1)
      round.update(pw);
    else
      round.update(final, 16);
    // The inputs vary by round: round 0 hashes final and pw, round 1 hashes pw, salt, pw and
    // final. This order is part of the scheme; another would match no existing hash.
    if (i % 3) round.update(salt);
    if (i % 7) round.update(pw);
    if (i & 1)
      round.update(final, 16);
    else
      round.update(pw);
    round.finish(final);
  }

  std::string out(magic);
  out.append(salt);
  out.push_back('$');
  auto group = [&](int a, int b, int c) {
    to64(&out, uint32_t(final[a]) << 16 | uint32_t(final[b]) << 8 | final[c], 4);
  };
  group(0, 6, 12);
  group(1, 7, 13);
  group(2, 8, 14);
  group(3, 9, 15);
  // Breaks the pattern: byte 5 ends the last group and byte 11 goes alone, so five groups of 4
  // characters and 2 more make 22.
  group(4, 10, 5);
  to64(&out, final[11], 2);
  return out;
}

char *zencrypt(const char *text, char *buffer) {
  unsigned char random[8];
  buffer[0] = '\0';
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return buffer;
  std::string salt;
  // The alphabet has 64 characters and 256 is a multiple of 64, so each is equally likely; none is
  // '$', which would cut the salt short.
  for (unsigned char c : random) salt.push_back(kCrypt64[c & 0x3f]);
  std::string hash = md5_crypt(text ? text : "", salt);
  std::memcpy(buffer, hash.c_str(), hash.size() + 1);  // 34 characters and the NUL
  return buffer;
}

namespace {

char *hash_into(const std::string &data, char *buffer, size_t size) {
  if (size < 2) return nullptr;
  std::string hex = md5_hex(data);
  // Keeps room for the NUL: size 9 gives the first 8 digits, 33 or more gives all 32.
  hex.resize(std::min(hex.size(), size - 1));
  std::memcpy(buffer, hex.c_str(), hex.size() + 1);
  return buffer;
}

}  // namespace

char *hash_string(const char *text, char *buffer, size_t size) {
  return hash_into(text ? text : "", buffer, size);
}

char *hash_file_string(const char *path, char *buffer, size_t size) {
  // Kernel lists (/proc/bus/...) report no size: read until the end.
  std::string data;
  // O_NONBLOCK keeps the open from waiting when path is a FIFO with no writer.
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
  if (fd < 0) return nullptr;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) data.append(chunk, static_cast<size_t>(n));
  close(fd);
  // A read error ends the loop just as the end of the file does; without this test half a file
  // would get a hash.
  if (n < 0) return nullptr;
  return hash_into(data, buffer, size);
}
