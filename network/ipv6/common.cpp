// Pieces the IPv6 services share: the prefix length, the DUID files, the
// network of an address.
#include <cstdint>
#include <cstring>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "network/ipv6/ipv6_internal.h"

int ipv6_prefix_length(const ConfigView &config) {
  long len = config.get_int("ipv6_pf_len", 0, 128, 0);
  return len ? static_cast<int>(len) : 64;
}

std::string duid_file_bytes(std::string_view mac) {
  if (!sv_valid_hwaddr(mac)) return "";
  // Counts the 4 bytes below plus the 6 of the MAC, not itself, so the result is 12 bytes. It is
  // copied from memory, hence in host byte order.
  uint16_t length = 10;
  std::string out(reinterpret_cast<const char *>(&length), sizeof length);
  // The explicit 4 is needed: without it the string would end at the leading zero byte.
  out += std::string("\x00\x03\x00\x01", 4);
  // Steps of three skip the separators: i = 1 reads characters 3 and 4.
  for (size_t i = 0; i < 6; i++)
    out.push_back(static_cast<char>(std::stoi(std::string(mac.substr(3 * i, 2)), nullptr, 16)));
  return out;
}

std::string ipv6_network_of(std::string_view address, int length) {
  auto a = Ipv6::parse(address);
  if (!a) return "";
  return Prefix6{*a, length}.network().text();
}
