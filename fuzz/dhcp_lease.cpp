// Lease values a DHCP server on the WAN chooses, as the client's event hook
// finds them in its environment: each check, the server list, the classless
// routes and the route file written from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "fuzz/support/fuzz_support.h"
#include "network/lan/lan.h"
#include "network/wan/wan.h"

namespace {

bool only_of(std::string_view s, std::string_view alphabet) {
  return s.find_first_not_of(alphabet) == std::string_view::npos;
}

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kNameBytes =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.- ";

void check_single_values(const std::string &v) {
  if (lease_address_ok(v)) {
    auto a = Ipv4::parse(v);
    FUZZ_CHECK(a && a->text() == v, v);
  }
  if (lease_netmask_ok(v)) {
    auto m = Ipv4::parse(v);
    FUZZ_CHECK(m && m->mask_length() >= 0, v);
  }
  if (lease_seconds_ok(v)) FUZZ_CHECK(!v.empty() && only_of(v, kDigits), v);
  // Names go into resolver and host files: nothing but name bytes.
  if (lease_domain_ok(v)) FUZZ_CHECK(only_of(v, kNameBytes) && v.size() <= 255, v);
}

// Only valid addresses survive, blank-separated, and every word is counted.
void check_servers(const std::string &v) {
  int dropped = -1;
  std::string list = lease_dns_list(v, &dropped);
  FUZZ_CHECK(!has_control_chars(list), v);
  std::vector<std::string> kept = split_words(list, " ");
  FUZZ_CHECK(list == join(kept, " "), v);
  for (const std::string &w : kept) FUZZ_CHECK(sv_valid_ipaddr(w) || sv_valid_ip6addr(w), v);
  FUZZ_CHECK(dropped >= 0 && kept.size() + static_cast<size_t>(dropped) ==
                                 split_words(v, " ").size(),
             v);
}

// Routes come out as networks with their host bits cleared, and the route
// file written from them reads back, line by line, as the same routes.
void check_routes(const std::string &v) {
  std::vector<std::string> rejected;
  std::vector<LeaseRoute> routes = parse_lease_routes(v, &rejected);
  std::vector<std::string> words = split_words(v, " \t\r\n");
  FUZZ_CHECK(routes.size() * 2 + rejected.size() == words.size(), v);
  for (const LeaseRoute &r : routes) {
    auto p = Prefix4::parse(r.destination.text());
    FUZZ_CHECK(p && !p->host_bits_set() && p->text() == r.destination.text(), r.text());
    FUZZ_CHECK(sv_valid_ipaddr(r.gateway.text()), r.text());
  }
  std::string text = route_file_text(routes);
  std::vector<std::string_view> lines = split_fields(text, '\n');
  FUZZ_CHECK(lines.size() == routes.size(), text);
  for (size_t i = 0; i < lines.size(); i++) {
    std::string dest, gw;
    FUZZ_CHECK(parse_route_line(std::string(lines[i]), dest, gw), text);
    FUZZ_CHECK(dest == routes[i].destination.text() && gw == routes[i].gateway.text(), text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string v(reinterpret_cast<const char *>(data), size);
  // An environment value ends at its first NUL.
  v.resize(v.find('\0') == std::string::npos ? v.size() : v.find('\0'));
  check_single_values(v);
  check_servers(v);
  check_routes(v);
  return 0;
}
