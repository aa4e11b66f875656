// pppd's link environment, as its ip-up and ip-down hooks find it: every
// value comes from the PPP peer or the access concentrator.  What the parser
// keeps must be usable as it stands in a route, the resolver file, the
// store or a log line; a bad value is left out and named, never quoted.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "fuzz/support/fuzz_env.h"
#include "fuzz/support/fuzz_support.h"
#include "network/wan/ppp.h"

namespace {

// The decimal value of a byte count pppd may report, or 0.
unsigned long long count_of(const std::string &v) {
  std::string digits;
  for (char c : v)
    if (c != ' ') digits += c;
  digits = digits.substr(0, 127);
  if (digits.empty() || digits.size() > 19 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::strtoull(digits.c_str(), nullptr, 10);
}

void check_link(const TableView &env, const PppLink &link) {
  FUZZ_CHECK(link.ifname.empty() || sv_valid_ifname(link.ifname), link.ifname);
  for (const auto *a : {&link.local, &link.remote, &link.dns1, &link.dns2})
    if (*a) FUZZ_CHECK(Ipv4::parse((*a)->text()) == **a, (*a)->text());
  for (const auto *t : {&link.ac_name, &link.service_name}) {
    if (!*t) continue;
    FUZZ_CHECK(!(*t)->empty() && (*t)->size() <= 127, **t);
    FUZZ_CHECK(!has_control_chars(**t) && (*t)->find(' ') == std::string::npos, **t);
  }
  if (link.mtu) FUZZ_CHECK(*link.mtu >= 1 && *link.mtu <= 65535, env.get("MTU"));
  FUZZ_CHECK(link.bytes_received == count_of(env.get("BYTES_RCVD")), env.get("BYTES_RCVD"));
  FUZZ_CHECK(link.bytes_sent == count_of(env.get("BYTES_SENT")), env.get("BYTES_SENT"));
  for (const std::string &why : link.skipped) FUZZ_CHECK(fuzz_log_safe(why), why);

  // The resolver's servers: one or two addresses, nothing else.
  std::string dns = ppp_dns_servers(link);
  std::vector<std::string> servers = split_words(dns, " ");
  FUZZ_CHECK(servers.size() <= 2 && join(servers, " ") == dns, dns);
  for (const std::string &s : servers) FUZZ_CHECK(sv_valid_ipaddr(s), dns);
}

// A stored total plus a session's bytes: the sum, held at the largest
// number the store keeps, never a smaller one.
void check_traffic(const std::string &stored, unsigned long long bytes) {
  std::string total = add_traffic(stored, bytes);
  FUZZ_CHECK(!total.empty() && total.size() <= 19 &&
                 total.find_first_not_of("0123456789") == std::string::npos,
             total);
  unsigned long long sum = std::strtoull(total.c_str(), nullptr, 10);
  FUZZ_CHECK(sum <= static_cast<unsigned long long>(LLONG_MAX), total);
  unsigned long long before = count_of(stored);
  unsigned long long want = before + bytes;
  if (want < before || want > static_cast<unsigned long long>(LLONG_MAX)) want = LLONG_MAX;
  if (stored.size() <= 19 && stored.find(' ') == std::string::npos)
    FUZZ_CHECK(sum == want, stored + " + " + std::to_string(bytes) + " = " + total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The stored totals ride along as an entry of their own.
  TableView env = fuzz_env(std::string_view(reinterpret_cast<const char *>(data), size));
  std::string stored = env.get("ppp_byte_in");
  PppLink link = parse_ppp_link(env);
  check_link(env, link);
  check_traffic(stored, link.bytes_received);
  check_traffic(stored, link.bytes_sent);
  return 0;
}
