/*
 * Converts address text to plain values and back, and does the prefix arithmetic on them. The IPv4
 * and IPv6 parsers ask the shared validators first, then convert; the prefix parsers split at the
 * slash, give the left part to an address parser and the right part to parse_length, and return
 * null when either refuses. IPv4 values are host-order integers, so a mask is one shift; IPv6
 * values are bytes in network order, so masking goes byte by byte.
 */
#include "framework/platform/net/addr.h"

#include <arpa/inet.h>

#include <cstring>

#include "framework/platform/text/validate.h"

namespace {

// "n" after a '/': decimal, no sign, no leading zero, at most max.
bool parse_length(std::string_view s, int max, int *out) {
  // Three characters are enough for 128 and hold n to 999, so it cannot overflow before the
  // comparison with max.
  if (s.empty() || s.size() > 3) return false;
  if (s.size() > 1 && s[0] == '0') return false;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > max) return false;
  *out = n;
  return true;
}

}  // namespace

std::optional<Ipv4> Ipv4::parse(std::string_view text) {
  // The loop below checks nothing itself: it depends on this test for four decimal fields of
  // 0-255.
  if (!sv_valid_ipaddr(text)) return std::nullopt;
  uint32_t v = 0;
  size_t pos = 0;
  for (int i = 0; i < 4; i++) {
    size_t end = text.find('.', pos);
    std::string_view part = text.substr(pos, end == std::string_view::npos ? text.npos : end - pos);
    uint32_t n = 0;
    for (char c : part) n = n * 10 + static_cast<uint32_t>(c - '0');
    v = (v << 8) | n;
    pos = end + 1;
  }
  return Ipv4{v};
}

Ipv4 Ipv4::from_octets(int a, int b, int c, int d) {
  return Ipv4{(static_cast<uint32_t>(a & 0xff) << 24) | (static_cast<uint32_t>(b & 0xff) << 16) |
              (static_cast<uint32_t>(c & 0xff) << 8) | static_cast<uint32_t>(d & 0xff)};
}

Ipv4 Ipv4::mask(int length) {
  // Both ends are handled apart because length 0 would shift by 32 and a length above 32 by a
  // negative count, which C++ leaves undefined. Length 24 gives (1 << 8) - 1 = 0xff, inverted to
  // 0xffffff00.
  if (length <= 0) return Ipv4{0};
  if (length >= 32) return Ipv4{0xffffffffu};
  return Ipv4{~((1u << (32 - length)) - 1)};
}

// By hand: rule sets format thousands of addresses.
std::string Ipv4::text() const {
  char buf[16];
  char *p = buf;
  for (int i = 0; i < 4; i++) {
    unsigned n = static_cast<unsigned>(octet(i));
    if (i) *p++ = '.';
    if (n >= 100) *p++ = static_cast<char>('0' + n / 100);
    if (n >= 10) *p++ = static_cast<char>('0' + n / 10 % 10);
    *p++ = static_cast<char>('0' + n % 10);
  }
  return std::string(buf, static_cast<size_t>(p - buf));
}

int Ipv4::mask_length() const {
  uint32_t inverted = ~value;
  if ((inverted & (inverted + 1)) != 0) return -1;  // not 0...01...1
  int n = 0;
  for (uint32_t v = value; v & 0x80000000u; v <<= 1) n++;
  return n;
}

bool parse_mac(std::string_view text, unsigned char out[6]) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  size_t pos = 0;
  for (int i = 0; i < 6; i++) {
    if (i && (pos >= text.size() || text[pos++] != ':')) return false;
    int value = 0, digits = 0;
    // Takes one or two digits; a third one fails the next ':' test or the final length test. On
    // failure out may already hold the earlier fields.
    for (int d; digits < 2 && pos < text.size() && (d = hex(text[pos])) >= 0; ++pos, ++digits)
      value = value * 16 + d;
    if (!digits) return false;
    out[i] = static_cast<unsigned char>(value);
  }
  return pos == text.size();
}

std::optional<Ipv6> Ipv6::parse(std::string_view text) {
  // The length limit leaves room in buf for the terminator that inet_pton needs and a string_view
  // does not promise.
  if (text.empty() || text.size() >= 46 || !sv_valid_ip6addr(text)) return std::nullopt;
  char buf[46];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  Ipv6 a;
  if (inet_pton(AF_INET6, buf, a.bytes.data()) != 1) return std::nullopt;
  return a;
}

std::string Ipv6::text() const {
  char buf[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf)) return "::";
  return buf;
}

bool Ipv6::any() const {
  for (uint8_t b : bytes)
    if (b) return false;
  return true;
}

bool Ipv6::link_local() const { return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80; }

std::optional<Prefix4> Prefix4::parse(std::string_view text, bool allow_bare) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    if (!allow_bare) return std::nullopt;
    auto a = Ipv4::parse(text);
    if (!a) return std::nullopt;
    return Prefix4{*a, 32};
  }
  auto a = Ipv4::parse(text.substr(0, slash));
  int length;
  if (!a || !parse_length(text.substr(slash + 1), 32, &length)) return std::nullopt;
  return Prefix4{*a, length};
}

std::optional<Prefix4> Prefix4::from_netmask(Ipv4 address, Ipv4 netmask) {
  int length = netmask.mask_length();
  if (length < 0) return std::nullopt;
  return Prefix4{address, length};
}

std::string Prefix4::text() const { return address.text() + "/" + std::to_string(length); }

std::optional<Prefix6> Prefix6::parse(std::string_view text, bool allow_bare) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    if (!allow_bare) return std::nullopt;
    auto a = Ipv6::parse(text);
    if (!a) return std::nullopt;
    return Prefix6{*a, 128};
  }
  auto a = Ipv6::parse(text.substr(0, slash));
  int length;
  if (!a || !parse_length(text.substr(slash + 1), 128, &length)) return std::nullopt;
  return Prefix6{*a, length};
}

Ipv6 Prefix6::network() const {
  Ipv6 n = address;
  for (int i = 0; i < 16; i++) {
    int bits = length - 8 * i;
    if (bits >= 8) continue;
    // For a /60, byte 7 has 4 bits left and is masked with 0xf0; from byte 8 on the count is
    // negative and the bytes become 0.
    n.bytes[i] &= bits <= 0 ? 0 : static_cast<uint8_t>(0xff << (8 - bits));
  }
  return n;
}

bool Prefix6::contains(const Ipv6 &a) const { return Prefix6{a, length}.network() == network(); }

std::string Prefix6::text() const { return address.text() + "/" + std::to_string(length); }
