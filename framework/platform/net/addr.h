// Address values: IPv4 and IPv6 addresses and prefixes, parsed once from text
// and turned back into text.  Parsing is strict (the validators' rules: four
// decimal numbers 0-255 without leading zeros or blanks; the IPv6 text form;
// a prefix length in range), so a value that parses can go into any rule,
// file or argument vector as its to-text form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Ipv4 {
  uint32_t value = 0;  // host byte order: 192.168.1.1 is 0xc0a80101

  static std::optional<Ipv4> parse(std::string_view text);
  static Ipv4 from_octets(int a, int b, int c, int d);
  // The contiguous mask of length bits (0-32).
  static Ipv4 mask(int length);
  std::string text() const;
  int octet(int i) const { return static_cast<int>((value >> (24 - 8 * i)) & 0xff); }
  bool any() const { return value == 0; }  // 0.0.0.0
  // The length of a contiguous mask, -1 when this is not one.
  int mask_length() const;
  friend bool operator==(Ipv4 a, Ipv4 b) { return a.value == b.value; }
  friend bool operator!=(Ipv4 a, Ipv4 b) { return a.value != b.value; }
};

// The six bytes of a MAC address "xx:xx:xx:xx:xx:xx" (each field one or
// two hex digits, nothing after the last).  false when the text is none.
bool parse_mac(std::string_view text, unsigned char out[6]);

struct Ipv6 {
  std::array<uint8_t, 16> bytes{};

  static std::optional<Ipv6> parse(std::string_view text);
  std::string text() const;  // RFC 5952 form (inet_ntop)
  bool any() const;          // ::
  bool link_local() const;   // fe80::/10
  friend bool operator==(const Ipv6 &a, const Ipv6 &b) { return a.bytes == b.bytes; }
  friend bool operator!=(const Ipv6 &a, const Ipv6 &b) { return a.bytes != b.bytes; }
};

// An IPv4 address with a prefix length.  The address may have host bits
// set (an interface address "192.168.1.1/24"); network() clears them.
struct Prefix4 {
  Ipv4 address;
  int length = 32;

  // "a.b.c.d/n" (n 0-32); with allow_bare, "a.b.c.d" alone is a /32.
  static std::optional<Prefix4> parse(std::string_view text, bool allow_bare = false);
  // An address and a dotted netmask ("192.168.1.1", "255.255.255.0"); null
  // when the mask is not contiguous.
  static std::optional<Prefix4> from_netmask(Ipv4 address, Ipv4 netmask);
  Ipv4 netmask() const { return Ipv4::mask(length); }
  Ipv4 network() const { return Ipv4{address.value & netmask().value}; }
  Ipv4 broadcast() const { return Ipv4{address.value | ~netmask().value}; }
  bool contains(Ipv4 a) const { return (a.value & netmask().value) == network().value; }
  bool host_bits_set() const { return address != network(); }
  std::string text() const;  // "a.b.c.d/n", the address as given
};

struct Prefix6 {
  Ipv6 address;
  int length = 128;

  static std::optional<Prefix6> parse(std::string_view text, bool allow_bare = false);
  Ipv6 network() const;
  bool contains(const Ipv6 &a) const;
  std::string text() const;
};
