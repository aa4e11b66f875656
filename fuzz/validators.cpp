// The validators every configuration or peer value passes before it reaches
// a rule, a daemon file, a path or an argument vector, and the address
// values parsed from text.  What a validator accepts must hold none of the
// bytes that could change what the text means there, and the address
// parsers must agree with the validators and with the C library.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "fuzz/support/fuzz_support.h"

namespace {

bool only_of(std::string_view s, std::string_view alphabet) {
  return s.find_first_not_of(alphabet) == std::string_view::npos;
}

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kHex = "0123456789abcdefABCDEF";
constexpr std::string_view kAlnum =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

void check_alphabets(std::string_view s) {
  const std::string name = std::string(kAlnum) + "-.";
  if (sv_valid_ifname(s))
    FUZZ_CHECK(s.size() <= 15 && s[0] != '-' && only_of(s, std::string(kAlnum) + "._-"), s);
  if (sv_valid_ipaddr(s)) FUZZ_CHECK(only_of(s, ".0123456789"), s);
  if (sv_valid_netmask(s)) FUZZ_CHECK(sv_valid_ipaddr(s), s);
  if (sv_valid_ip6addr(s)) FUZZ_CHECK(only_of(s, std::string(kHex) + ":."), s);
  if (sv_valid_cidr(s)) FUZZ_CHECK(only_of(s, "./0123456789"), s);
  if (sv_valid_cidr6(s)) FUZZ_CHECK(only_of(s, std::string(kHex) + ":./"), s);
  if (sv_valid_hwaddr(s)) FUZZ_CHECK(only_of(s, std::string(kHex) + ":"), s);
  if (sv_valid_port(s) || sv_valid_uint(s)) FUZZ_CHECK(!s.empty() && only_of(s, kDigits), s);
  if (sv_valid_portrange(s)) FUZZ_CHECK(only_of(s, "0123456789:-") && s[0] != '-', s);
  if (sv_valid_hostname(s)) FUZZ_CHECK(s[0] != '-' && s[0] != '.' && only_of(s, name), s);
  if (sv_valid_domain(s)) FUZZ_CHECK(s[0] != '-' && only_of(s, name), s);
  if (sv_valid_cron_field(s))
    FUZZ_CHECK(only_of(s, std::string(kAlnum) + "*,-/"), s);
  if (sv_valid_crypt(s)) FUZZ_CHECK(only_of(s, std::string(kAlnum) + "./$=") && s[0] != '-', s);
  if (sv_valid_hex(s)) FUZZ_CHECK(s.size() % 2 == 0 && only_of(s, kHex), s);
  if (sv_valid_range(s, -100, 100)) FUZZ_CHECK(only_of(s, "-0123456789"), s);
  bool control = false;
  for (unsigned char c : s) control = control || c < 0x20 || c == 0x7f;
  FUZZ_CHECK(has_control_chars(s) == control, s);
}

// The C library's own reading, on the text up to a NUL (it sees no more).
bool libc_ipv4(std::string_view s) {
  in_addr a;
  return s.find('\0') == std::string_view::npos && inet_pton(AF_INET, std::string(s).c_str(), &a) == 1;
}

void check_addresses(std::string_view s) {
  auto v4 = Ipv4::parse(s);
  FUZZ_CHECK(v4.has_value() == sv_valid_ipaddr(s), s);
  // No leading zeros here, so the dotted text is the one the C library reads.
  FUZZ_CHECK(v4.has_value() == libc_ipv4(s), s);
  if (v4) {
    FUZZ_CHECK(v4->text() == s, s);
    in_addr a;
    inet_pton(AF_INET, std::string(s).c_str(), &a);
    FUZZ_CHECK(ntohl(a.s_addr) == v4->value, s);
    FUZZ_CHECK((v4->mask_length() >= 0) == sv_valid_netmask(s), s);
    if (v4->mask_length() >= 0) FUZZ_CHECK(Ipv4::mask(v4->mask_length()) == *v4, s);
  }
  auto v6 = Ipv6::parse(s);
  FUZZ_CHECK(v6.has_value() == sv_valid_ip6addr(s), s);
  if (v6) {
    auto again = Ipv6::parse(v6->text());
    FUZZ_CHECK(again && *again == *v6, s);
  }
  auto p4 = Prefix4::parse(s);
  FUZZ_CHECK(p4.has_value() == sv_valid_cidr(s), s);
  if (p4) {
    FUZZ_CHECK(p4->text() == s && p4->length >= 0 && p4->length <= 32, s);
    FUZZ_CHECK(p4->contains(p4->address) && p4->contains(p4->network()), s);
    FUZZ_CHECK(!(Prefix4{p4->network(), p4->length}.host_bits_set()), s);
  }
  auto p6 = Prefix6::parse(s);
  FUZZ_CHECK(p6.has_value() == sv_valid_cidr6(s), s);
  if (p6) {
    FUZZ_CHECK(p6->length >= 0 && p6->length <= 128, s);
    FUZZ_CHECK(p6->contains(p6->address) && p6->contains(p6->network()), s);
    auto again = Prefix6::parse(p6->text());
    FUZZ_CHECK(again && again->address == p6->address && again->length == p6->length, s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view s(reinterpret_cast<const char *>(data), size);
  check_alphabets(s);
  check_addresses(s);
  return 0;
}
