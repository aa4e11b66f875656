// checkwanip: prints the WAN address for the dynamic DNS client.  The IPv4
// address comes from the key the connection type keeps it in; a provider
// whose name holds "ipv6" gets the IPv6 address of the WAN face (native and
// prefix delegation) or of the tunnel ip6tun (6in4) instead, when there is
// one.  Only a valid address other than 0.0.0.0 is printed.
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/platform/net/addr.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/text/words.h"
#include "network/common/wanquery.h"
#include "network/common/wanstate.h"
#include "network/wan/checkwanip.h"
#include "network/wan/wanside_internal.h"

namespace {

const char *ipv4_key(const std::string &proto) {
  if (proto == "disabled") return nullptr;
  if (proto == "pptp") return "pptp_get_ip";
  if (proto == "l2tp") return "l2tp_get_ip";
  return "wan_ipaddr";  // pppoe, 3g and every other type
}

std::string global_ipv6(const char *ifname) {
  char buffer[64];
  if (!getifaddr(buffer, sizeof buffer, ifname, AF_INET6, 0)) return "";
  return buffer;
}

}  // namespace

std::string wan_ip_for_ddns(const ConfigView &config, const WanIpFacts &facts) {
  if (!facts.link_up) return "";
  const char *key = ipv4_key(config.get("wan_proto"));
  if (!key) return "";
  std::optional<Ipv4> v4 = Ipv4::parse(config.get(key));
  std::string address = v4 && !v4->any() ? v4->text() : "";
  if (facts.want_ipv6) {
    std::string typ = config.get("ipv6_typ");
    std::string v6 = typ == "ipv6in4" ? facts.tunnel_ipv6
                     : one_of(typ, {"ipv6native", "ipv6pd"}) ? facts.face_ipv6
                                                             : "";
    if (v6.empty() && one_of(typ, {"ipv6native", "ipv6pd", "ipv6in4"})) v6 = facts.face_ipv6;
    if (Ipv6::parse(v6)) address = v6;
  }
  return address;
}

int checkwanip_main(int, char **) {
  WanIpFacts facts;
  facts.link_up = check_wan_link(0);
  const char *provider = getenv("INADYN_PROVIDER");
  facts.want_ipv6 = provider && std::strstr(provider, "ipv6");
  if (facts.want_ipv6) {
    char face[32] = "";
    safe_get_wan_face(face);
    if (*face) facts.face_ipv6 = global_ipv6(face);
    facts.tunnel_ipv6 = global_ipv6("ip6tun");
  }
  std::string address = wan_ip_for_ddns(store_view(), facts);
  if (address.empty()) return -1;
  std::printf("%s\n", address.c_str());
  return 0;
}
