// A whole lease as the DHCP client's event hook finds it in its environment
// (every value chosen by the server on the WAN): the lease the WAN applies.
// Kept values are usable as they stand; the gateway follows the classless
// routes' default route when they carry one, else the first valid router.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "fuzz/support/fuzz_env.h"
#include "fuzz/support/fuzz_support.h"
#include "network/wan/wan.h"

namespace {

// The gateway the lease must name, worked out apart from the parser.
std::optional<Ipv4> expected_router(const TableView &env) {
  const char *key = env.exists("staticroutes") ? "staticroutes" : "msstaticroutes";
  if (env.exists(key))
    for (const LeaseRoute &r : parse_lease_routes(env.get(key)))
      if (r.destination.length == 0) return r.gateway;
  if (!env.exists("router")) return std::nullopt;
  for (const std::string &w : split_words(env.get("router"), " \t"))
    if (auto a = Ipv4::parse(w)) return a;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TableView env = fuzz_env(std::string_view(reinterpret_cast<const char *>(data), size));
  Lease l = parse_lease(env);
  FUZZ_CHECK(l.interface_present == env.exists("interface"), l.interface);
  FUZZ_CHECK(l.interface.empty() || (sv_valid_ifname(l.interface) && l.interface == env.get("interface")),
             l.interface);
  if (l.ip) FUZZ_CHECK(l.ip->text() == env.get("ip"), env.get("ip"));
  if (l.subnet) FUZZ_CHECK(l.subnet->mask_length() >= 0 && l.subnet->text() == env.get("subnet"),
                           env.get("subnet"));
  FUZZ_CHECK(l.router == expected_router(env), env.get("router"));
  if (l.dns) {
    FUZZ_CHECK(!has_control_chars(*l.dns), *l.dns);
    for (const std::string &w : split_words(*l.dns, " "))
      FUZZ_CHECK(sv_valid_ipaddr(w) || sv_valid_ip6addr(w), *l.dns);
  }
  if (l.domain)
    for (const std::string &w : split_words(*l.domain, " "))
      FUZZ_CHECK(sv_valid_domain(w) && !has_control_chars(w), *l.domain);
  if (l.seconds) {
    std::string lease = env.get("lease");
    FUZZ_CHECK(!lease.empty() && lease.find_first_not_of("0123456789") == std::string::npos &&
                   *l.seconds == std::strtoull(lease.c_str(), nullptr, 10),
               lease);
  }
  for (const std::string &why : l.skipped) FUZZ_CHECK(fuzz_log_safe(why), why);
  return 0;
}
