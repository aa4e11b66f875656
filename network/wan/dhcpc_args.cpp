// The DHCP client's argument vector and the checks of the lease its event
// script receives.  A lease comes from whatever server answers on the WAN:
// every value is checked before it is stored, written to a file or passed
// on, and a bad one is left out and named (never quoted) in the skips.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "framework/platform/shutils.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanstate.h"
#include "network/wan/wan.h"

namespace {

// "0x4d:" and every byte of the user class as two upper-case hex digits.
std::string user_class_option(const std::string &value) {
  std::string out = "0x4d:";
  char hex[3];
  for (unsigned char c : value) {
    std::snprintf(hex, sizeof hex, "%02X", c);
    out += hex;
  }
  return out;
}

// A hex option: udhcpc exits at once on a value that is not hex, and the WAN
// would silently never come up.
void push_hex_option(RenderedArgv &r, const char *code, const std::string &value, const char *key) {
  if (value.empty()) return;
  if (!sv_valid_hex(value)) {
    r.skipped.push_back(std::string(key) + " is not hexadecimal: option " + code + " left out");
    return;
  }
  r.argv.insert(r.argv.end(), {"-x", std::string(code) + ":" + value});
}

void push_vendor_class(RenderedArgv &r, const std::string &value) {
  if (value.empty()) return;
  if (has_control_chars(value)) {
    r.skipped.push_back("dhcpc_vendorclass holds control characters: left out");
    return;
  }
  r.argv.insert(r.argv.end(), {"-V", value});
}

void push_main_client_options(const ConfigView &c, bool auth, RenderedArgv &r) {
  if (!auth) push_vendor_class(r, c.get("dhcpc_vendorclass"));
  std::string request = c.get("dhcpc_requestip");
  if (!request.empty()) {
    if (auto ip = Ipv4::parse(request))
      r.argv.insert(r.argv.end(), {"-r", ip->text()});
    else
      r.skipped.push_back("dhcpc_requestip is not an address: left out");
  }
  std::string host = std::string(c.get("wan_hostname")).substr(0, 127);
  if (!host.empty()) {
    if (sv_valid_hostname(host))
      r.argv.insert(r.argv.end(), {"-x", "hostname:" + host});
    else
      r.skipped.push_back("wan_hostname is not a host name: left out");
  }
}

// The environment, each value chomped once and kept for the view's life.
class EnvView : public ConfigView {
 public:
  const char *get(const char *key) const override {
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(key, getenv_chomped(key)).first;
    return it->second.c_str();
  }
  bool exists(const char *key) const override { return std::getenv(key) != nullptr; }

 private:
  mutable std::map<std::string, std::string> cache_;
};

// A variable that is present and passes check, else nothing (a present but
// bad one is named in the skips).
std::optional<std::string> lease_var(const ConfigView &env, const char *name, bool (*check)(std::string_view),
                                     Lease &lease) {
  if (!env.exists(name)) return std::nullopt;
  std::string value = env.get(name);
  if (check(value)) return value;
  lease.skipped.push_back(std::string("ignoring the lease's ") + name + ": not a valid value");
  return std::nullopt;
}

std::optional<Ipv4> lease_ipv4(const ConfigView &env, const char *name, bool (*check)(std::string_view),
                               Lease &lease) {
  auto v = lease_var(env, name, check, lease);
  return v ? Ipv4::parse(*v) : std::nullopt;
}

bool any_text(std::string_view) { return true; }

// The routers option may list several gateways: the first valid one.
std::optional<Ipv4> first_router(const ConfigView &env, Lease &lease) {
  auto value = lease_var(env, "router", any_text, lease);
  if (!value) return std::nullopt;
  for (const std::string &word : split_words(*value, " \t"))
    if (auto ip = Ipv4::parse(word)) return ip;
  lease.skipped.push_back("ignoring the lease's router: not a valid value");
  return std::nullopt;
}

// The classless routes' default gateway, when they carry a default route.
std::optional<Ipv4> classless_default(const ConfigView &env) {
  const char *key = env.exists("staticroutes") ? "staticroutes" : "msstaticroutes";
  if (!env.exists(key)) return std::nullopt;
  for (const LeaseRoute &route : parse_lease_routes(env.get(key)))
    if (route.destination.length == 0) return route.gateway;
  return std::nullopt;
}

}  // namespace

RenderedArgv render_dhcpc_argv(const ConfigView &c, const DhcpcFacts &facts) {
  RenderedArgv r;
  r.argv = {"udhcpc", "-i", facts.ifname, "-p", facts.pidfile ? facts.pidfile : DHCPC_PIDFILE,
            "-s", facts.script ? facts.script : DHCPC_SCRIPT, "-O", "routes"};
  if (c.empty("dhcpc_121") || c.on("dhcpc_121"))
    r.argv.insert(r.argv.end(), {"-O", "msstaticroutes", "-O", "staticroutes"});
  bool auth = c.match("wan_proto", "dhcp_auth");
  if (auth) {
    push_hex_option(r, "0x5a", c.get("dhcp_authentication"), "dhcp_authentication");
    push_hex_option(r, "0x3d", c.get("dhcp_clientid"), "dhcp_clientid");
    push_vendor_class(r, c.get("dhcpc_vendorclass"));
    std::string user_class = c.get("dhcp_userclass");
    if (!user_class.empty()) r.argv.insert(r.argv.end(), {"-x", user_class_option(user_class)});
  }
  if (!facts.pidfile) push_main_client_options(c, auth, r);
  return r;
}

const ConfigView &env_view() {
  static EnvView view;
  return view;
}

Lease parse_lease(const ConfigView &env) {
  Lease lease;
  lease.interface_present = env.exists("interface");
  lease.interface = env.get("interface");
  if (lease.interface_present && !sv_valid_ifname(lease.interface)) {
    lease.interface.clear();
    lease.skipped.push_back("ignoring the event: the interface name is not valid");
  }
  lease.ip = lease_ipv4(env, "ip", lease_address_ok, lease);
  lease.subnet = lease_ipv4(env, "subnet", lease_netmask_ok, lease);
  lease.router = first_router(env, lease);
  if (auto gw = classless_default(env)) lease.router = gw;
  if (auto dns = lease_var(env, "dns", any_text, lease)) {
    int dropped = 0;
    lease.dns = lease_dns_list(*dns, &dropped);
    if (dropped)
      lease.skipped.push_back("ignoring " + std::to_string(dropped) + " DNS server(s) of the lease: not addresses");
  }
  lease.domain = lease_var(env, "domain", lease_domain_ok, lease);
  if (auto seconds = lease_var(env, "lease", lease_seconds_ok, lease))
    lease.seconds = std::strtoull(seconds->c_str(), nullptr, 10);
  return lease;
}

bool lease_address_ok(std::string_view value) { return Ipv4::parse(value).has_value(); }

bool lease_netmask_ok(std::string_view value) {
  auto mask = Ipv4::parse(value);
  return mask && mask->mask_length() >= 0;
}

bool lease_seconds_ok(std::string_view value) { return sv_valid_uint(value); }

bool lease_domain_ok(std::string_view value) {
  if (value.empty() || value.size() > 255) return false;
  std::vector<std::string> names = split_words(value, " ");
  if (names.empty()) return false;
  for (const std::string &name : names)
    if (!sv_valid_domain(name)) return false;
  return true;
}

std::string lease_dns_list(std::string_view value, int *dropped) {
  std::vector<std::string> good;
  int bad = 0;
  // A line end inside the list is an attempt at a resolver line of its own:
  // the whole list goes.
  if (has_control_chars(value)) {
    if (dropped) *dropped = static_cast<int>(split_words(value, " ").size());
    return std::string();
  }
  for (const std::string &word : split_words(value, " ")) {
    if (Ipv4::parse(word) || Ipv6::parse(word))
      good.push_back(word);
    else
      bad++;
  }
  if (dropped) *dropped = bad;
  return join(good, " ");
}

std::string lease_expiry_text(unsigned long long uptime, unsigned long long lease) {
  return std::to_string(uptime + lease);
}
