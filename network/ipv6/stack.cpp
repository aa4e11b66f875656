// The kernel's IPv6 stack: switched off with ipv6_enable 0 (the factory
// default), otherwise its modules loaded and IPv6 switched on, with router
// advertisements accepted on the WAN face even while forwarding (accept_ra
// 2), or on the LAN bridge when there is no WAN.
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanquery.h"
#include "network/ipv6/ipv6.h"

namespace {

const char kTag[] = "ipv6";

// The interface that takes router advertisements.
std::string ra_interface() {
  if (nvram_match("wan_proto", "disabled")) return nvram_safe_get("lan_ifname");
  char face[32] = "";
  return safe_get_wan_face(face);
}

void accept_ra(const std::string &ifname, const char *value) {
  if (sv_valid_ifname(ifname)) writeprocsysnet(("ipv6/conf/" + ifname + "/accept_ra").c_str(), value);
}

}  // namespace

void start_ipv6() {
  if (nvram_matchi("ipv6_enable", 0)) {
    writeprocsysnet("ipv6/conf/all/disable_ipv6", "1");
    return;
  }
  insmod("ipv6 tunnel4 ip_tunnel sit xfrm_algo esp6 ah6 mip6 tunnel6 ip6_tunnel xfrm6_mode_beet "
         "xfrm6_mode_ro xfrm6_mode_transport xfrm6_mode_tunnel xfrm6_tunnel xfrm_ipcomp ipcomp6");
  accept_ra(ra_interface(), "2");
  writeprocsysnet("ipv6/conf/all/disable_ipv6", "0");
  orvane_loginfo(kTag, "successfully started");
}

void stop_ipv6() {
  rmmod("ipcomp6 xfrm6_tunnel xfrm6_mode_tunnel xfrm6_mode_transport xfrm6_mode_ro xfrm6_mode_beet "
        "ip6_tunnel tunnel6 mip6 ah6 esp6 ipv6");
  accept_ra(ra_interface(), "1");
  writeprocsysnet("ipv6/conf/all/disable_ipv6", "1");
  orvane_loginfo(kTag, "successfully stopped");
}
