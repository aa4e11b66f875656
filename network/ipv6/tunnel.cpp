// The tunnels of IPv6 over the IPv4 WAN.  6in4 (ipv6in4): the sit tunnel
// ip6tun from the WAN address to the broker's endpoint, the client address
// on it, the routed prefix on the LAN and the global unicast range through
// it.  6rd and 6to4 tunnels are only removed here.
#include <cstdlib>

#include "framework/platform/net/addr.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanquery.h"
#include "network/ipv6/ipv6.h"
#include "network/ipv6/ipv6_internal.h"

namespace {

const char kTag[] = "ipv6";
constexpr int kArphrdSit = 776;

// "address/length" when both are valid, else "".
std::string cidr6(const char *address, long length) {
  auto a = Ipv6::parse(address);
  if (!a || length < 0 || length > 128) return "";
  return a->text() + "/" + std::to_string(length);
}

bool is_sit_device(const std::string &ifname) {
  if (!sv_valid_ifname(ifname)) return false;
  std::string type = file_to_string(("/sys/class/net/" + ifname + "/type").c_str());
  return !type.empty() && std::atoi(type.c_str()) == kArphrdSit;
}

void run(const Commands &c) {
  for (const std::string &why : c.skipped) orvane_loginfo(kTag, "%s", why.c_str());
  for (const auto &argv : c.argv) eval_argv(argv);
}

}  // namespace

Commands ipv6_tunnel_stop_commands(const ConfigView &config, const std::string &ifname, bool is_sit) {
  Commands c;
  bool to4_or_rd = config.match("ipv6_typ", "ipv6rd") || config.match("ipv6_typ", "ipv6to4");
  // Only a tunnel device can be deleted as one: the tunnel request would go
  // to whatever device ifname names.
  if (to4_or_rd && is_sit) c.argv.push_back({"ip", "tunnel", "del", ifname});
  if (config.match("ipv6_typ", "ipv6in4")) c.argv.push_back({"ip", "tunnel", "del", IPV6IN4_TUNNEL});
  const char *lan = config.get("lan_ifname");
  if (to4_or_rd && sv_valid_ifname(lan)) c.argv.push_back({"ip", "-6", "addr", "flush", "dev", lan, "scope", "global"});
  return c;
}

Commands ipv6in4_commands(const ConfigView &config, const std::string &wan_addr) {
  Commands c;
  auto local = Ipv4::parse(wan_addr);
  auto remote = Ipv4::parse(config.get("ipv6_tun_end_ipv4"));
  if (!local || !remote || local->any() || remote->any()) {
    c.skipped.push_back("no WAN address or ipv6_tun_end_ipv4 is not an address: no 6in4 tunnel");
    return c;
  }
  long mtu = config.get_int("ipv6_mtu", 1280, 65535, 0);
  if (!mtu) {
    if (!config.empty("ipv6_mtu")) c.skipped.push_back("ipv6_mtu is not a number from 1280: the WAN's MTU is used");
    mtu = config.get_int("wan_mtu", 576, 9000, 1500) - 20;
  }
  const char *t = IPV6IN4_TUNNEL;
  c.argv.push_back({"ip", "tunnel", "add", t, "mode", "sit", "ttl", "64", "local", local->text(), "remote",
                    remote->text()});
  c.argv.push_back({"ip", "link", "set", t, "mtu", std::to_string(mtu)});
  c.argv.push_back({"ip", "link", "set", t, "up"});
  std::string client = cidr6(config.get("ipv6_tun_client_addr"),
                             config.get_int("ipv6_tun_client_addr_pref", 0, 128, -1));
  if (!client.empty())
    c.argv.push_back({"ip", "-6", "addr", "add", client, "dev", t});
  else
    c.skipped.push_back("ipv6_tun_client_addr/ipv6_tun_client_addr_pref is not an IPv6 address and length: no tunnel address");
  std::string routed = cidr6(config.get("ipv6_prefix"), ipv6_prefix_length(config));
  const char *lan = config.get("lan_ifname");
  if (!routed.empty() && sv_valid_ifname(lan))
    c.argv.push_back({"ip", "-6", "addr", "add", routed, "dev", lan});
  else
    c.skipped.push_back("ipv6_prefix is not an IPv6 prefix (or lan_ifname no interface): no LAN address");
  c.argv.push_back({"ip", "-6", "route", "add", "2000::/3", "dev", t});
  return c;
}

void stop_ipv6_tunnel(const char *ifname) {
  std::string name = ifname ? ifname : "";
  run(ipv6_tunnel_stop_commands(store_view(), name, is_sit_device(name)));
}

void start_ipv6in4_tunnel(const char *ifname) {
  stop_ipv6_tunnel(ifname);
  run(ipv6in4_commands(store_view(), get_wan_ipaddr()));
}
