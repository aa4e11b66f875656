// Validators for values that reach rule text, daemon files, paths or
// argument vectors.  All of them are strict: the whole value must match,
// with no blanks around it and no control bytes anywhere.
//
// Choices worth knowing:
//  - IPv4 numbers are plain decimal without leading zeros ("01" is refused:
//    inet_aton and several daemons read it as octal, so "010.0.0.1" would
//    mean 8.0.0.1 to one reader and 10.0.0.1 to another).
//  - Prefix lengths follow the same rule ("/08" is refused).
//  - Ports have no leading zeros either: iptables reads "010" as octal 8
//    and refuses "08080".
#include "framework/platform/text/validate.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_alpha(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The alphabet of crypt(3) salts and hashes.
bool is_crypt64(char c) { return is_alnum(c) || c == '.' || c == '/'; }

bool all_of(std::string_view s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

// Decimal number of 1 to max_digits digits into *out; leading zeros allowed
// only when allow_zeros.
bool parse_decimal(std::string_view s, size_t max_digits, bool allow_zeros, uint32_t *out) {
  if (s.empty() || s.size() > max_digits || !all_of(s, is_digit)) return false;
  if (!allow_zeros && s.size() > 1 && s[0] == '0') return false;
  uint64_t n = 0;
  for (char c : s) n = n * 10 + static_cast<uint64_t>(c - '0');
  if (n > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

// Four dot-separated decimal octets, each 0-255 in at most three digits and
// without a leading zero; one pass, as rule sets check thousands.
bool parse_ipv4(std::string_view s, uint32_t *addr) {
  uint32_t value = 0, n = 0;
  size_t digits = 0;
  int dots = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    char c = i < s.size() ? s[i] : '.';
    if (c >= '0' && c <= '9') {
      if (++digits > 3 || (digits == 2 && n == 0)) return false;
      n = n * 10 + static_cast<uint32_t>(c - '0');
      continue;
    }
    if (c != '.' || digits == 0 || n > 255 || ++dots > 4) return false;
    value = (value << 8) | n;
    n = 0;
    digits = 0;
  }
  if (dots != 4) return false;
  *addr = value;
  return true;
}

// Splits "address/prefix"; false when there is no '/'.
bool split_prefix(std::string_view s, std::string_view *addr, uint32_t *len, uint32_t max) {
  size_t slash = s.find('/');
  if (slash == std::string_view::npos) return false;
  *addr = s.substr(0, slash);
  return parse_decimal(s.substr(slash + 1), 3, false, len) && *len <= max;
}

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label)
    if (!is_alnum(c) && c != '-') return false;
  return true;
}

// No leading zero: iptables reads "010" as octal 8 and refuses "08080".
bool valid_port_number(std::string_view s, uint32_t *port) {
  return parse_decimal(s, 5, false, port) && *port >= 1 && *port <= 65535;
}

// One element of a cron list: "*" or a value or a range, with an optional
// "/step".  Values are numbers or three-letter names ("mon", "jan").
bool valid_cron_value(std::string_view v) {
  uint32_t n;
  if (parse_decimal(v, 2, true, &n)) return true;
  return v.size() == 3 && all_of(v, is_alpha);
}

bool valid_cron_item(std::string_view item) {
  size_t slash = item.find('/');
  if (slash != std::string_view::npos) {
    uint32_t step;
    if (!parse_decimal(item.substr(slash + 1), 2, true, &step) || step == 0) return false;
    item = item.substr(0, slash);
  }
  if (item == "*") return true;
  size_t dash = item.find('-');
  if (dash == std::string_view::npos) return valid_cron_value(item);
  return valid_cron_value(item.substr(0, dash)) && valid_cron_value(item.substr(dash + 1));
}

// "$id$[rounds=N$]salt$hash" with the hash length each method produces.
bool valid_sha_crypt(std::string_view rest, size_t hash_len) {
  if (rest.substr(0, 7) == "rounds=") {
    size_t end = rest.find('$');
    uint32_t rounds;
    if (end == std::string_view::npos || !parse_decimal(rest.substr(7, end - 7), 9, false, &rounds))
      return false;
    rest.remove_prefix(end + 1);
  }
  size_t end = rest.find('$');
  if (end == std::string_view::npos || end > 16) return false;
  std::string_view salt = rest.substr(0, end), hash = rest.substr(end + 1);
  return all_of(salt, is_crypt64) && hash.size() == hash_len && all_of(hash, is_crypt64);
}

bool valid_md5_crypt(std::string_view rest) {
  size_t end = rest.find('$');
  if (end == std::string_view::npos || end > 8) return false;
  std::string_view salt = rest.substr(0, end), hash = rest.substr(end + 1);
  return all_of(salt, is_crypt64) && hash.size() == 22 && all_of(hash, is_crypt64);
}

// yescrypt: "$y$params$salt$hash", each part of the crypt alphabet.
bool valid_yescrypt(std::string_view rest) {
  for (int part = 0; part < 2; ++part) {
    size_t end = rest.find('$');
    if (end == 0 || end == std::string_view::npos || !all_of(rest.substr(0, end), is_crypt64))
      return false;
    rest.remove_prefix(end + 1);
  }
  return rest.size() == 43 && all_of(rest, is_crypt64);
}

// Every part of s between the separators (an empty one included) passes.
bool every_part(std::string_view s, char sep, bool (*valid)(std::string_view)) {
  while (true) {
    size_t at = s.find(sep);
    if (!valid(s.substr(0, at))) return false;
    if (at == std::string_view::npos) return true;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

bool has_control_chars(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// A leading '-' is refused as well: such a name would read as an option
// where it is handed to a program as an argument.
bool sv_valid_ifname(std::string_view s) {
  if (s.empty() || s.size() > 15 || s == "." || s == ".." || s[0] == '-') return false;
  for (char c : s)
    if (!is_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

bool sv_valid_ipaddr(std::string_view s) {
  uint32_t addr;
  return parse_ipv4(s, &addr);
}

bool sv_valid_ip6addr(std::string_view s) {
  // inet_pton is strict, but wants a NUL-ended copy; an embedded NUL or any
  // byte outside the IPv6 text alphabet is refused first.
  if (s.empty() || s.size() >= INET6_ADDRSTRLEN) return false;
  for (char c : s)
    if (!is_hex(c) && c != ':' && c != '.') return false;
  char text[INET6_ADDRSTRLEN];
  std::memcpy(text, s.data(), s.size());
  text[s.size()] = '\0';
  in6_addr addr;
  return inet_pton(AF_INET6, text, &addr) == 1;
}

bool sv_valid_netmask(std::string_view s) {
  uint32_t mask;
  if (!parse_ipv4(s, &mask)) return false;
  uint32_t inverted = ~mask;
  return (inverted & (inverted + 1)) == 0;  // ones, then zeros only
}

bool sv_valid_cidr(std::string_view s) {
  std::string_view addr;
  uint32_t len;
  return split_prefix(s, &addr, &len, 32) && sv_valid_ipaddr(addr);
}

bool sv_valid_cidr6(std::string_view s) {
  std::string_view addr;
  uint32_t len;
  return split_prefix(s, &addr, &len, 128) && sv_valid_ip6addr(addr);
}

bool sv_valid_hwaddr(std::string_view s) {
  if (s.size() != 17) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool sep = i % 3 == 2;
    if (sep ? s[i] != ':' : !is_hex(s[i])) return false;
  }
  return true;
}

bool sv_valid_port(std::string_view s) {
  uint32_t port;
  return valid_port_number(s, &port);
}

bool sv_valid_portrange(std::string_view s) {
  size_t sep = s.find_first_of(":-");
  uint32_t low, high;
  if (sep == std::string_view::npos) return valid_port_number(s, &low);
  return valid_port_number(s.substr(0, sep), &low) &&
         valid_port_number(s.substr(sep + 1), &high) && low <= high;
}

bool sv_valid_hostname(std::string_view s) {
  return !s.empty() && s.size() <= 253 && every_part(s, '.', valid_label);
}

bool sv_valid_domain(std::string_view s) {
  if (s.size() > 1 && s.back() == '.') s.remove_suffix(1);
  return sv_valid_hostname(s);
}

bool sv_valid_cron_field(std::string_view s) {
  return !s.empty() && s.size() <= 128 && every_part(s, ',', valid_cron_item);
}

bool sv_valid_crypt(std::string_view s) {
  if (s.size() == 13 && all_of(s, is_crypt64)) return true;  // traditional DES
  if (s.substr(0, 3) == "$1$") return valid_md5_crypt(s.substr(3));
  if (s.substr(0, 3) == "$5$") return valid_sha_crypt(s.substr(3), 43);
  if (s.substr(0, 3) == "$6$") return valid_sha_crypt(s.substr(3), 86);
  if (s.substr(0, 3) == "$y$") return valid_yescrypt(s.substr(3));
  return false;
}

bool sv_valid_uint(std::string_view s) {
  uint32_t n;
  return parse_decimal(s, 10, true, &n);
}

bool sv_valid_range(std::string_view s, long low, long high) {
  bool negative = !s.empty() && s[0] == '-';
  if (negative && low >= 0) return false;
  uint32_t n;
  if (!parse_decimal(negative ? s.substr(1) : s, 10, true, &n)) return false;
  long long value = negative ? -static_cast<long long>(n) : static_cast<long long>(n);
  return value >= low && value <= high;
}

bool sv_valid_hex(std::string_view s) {
  return !s.empty() && s.size() % 2 == 0 && all_of(s, is_hex);
}
