// The static family: a static address (and the values other services know
// that the start treats the same way: the mobile links, PPP over ATM and
// any unknown wan_proto).  The address is set and the WAN completed at once.
#include <sys/socket.h>
#include <unistd.h>

#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "network/wan/wan.h"
#include "network/wan/wan_internal.h"

namespace {

// Sets wan_ipaddr/wan_netmask on the face.  A value that is not an address
// (a trailing blank is enough) or a change the kernel refuses must not
// leave the old address and its routes in place while the rest of the
// system sees no WAN address: the old address goes and the WAN is not
// reported up.  No address at all (the mobile links) only brings the face
// up.
bool configure_address(const std::string &face) {
  const char *address = nvram_safe_get("wan_ipaddr");
  const char *netmask = nvram_safe_get("wan_netmask");
  if (!*address) return ifconfig(face.c_str(), IFUP, nullptr, nullptr), true;
  auto ip = Ipv4::parse(address);
  auto mask = Ipv4::parse(netmask);
  bool valid = ip && mask && Prefix4::from_netmask(*ip, *mask);
  if (valid && ifconfig(face.c_str(), IFUP, ip->text().c_str(), mask->text().c_str()) == 0) return true;
  orvane_loginfo("wan", "%s: the static address %s: old address removed, WAN not up", face.c_str(),
                 valid ? "was refused" : "or netmask is not valid");
  ip_addr_flush(face.c_str(), AF_INET);
  nvram_set("wanup", "0");
  unlink("/tmp/.wanuptime");
  return false;
}

}  // namespace

void wan_start_static(WanStart &w, int) {
  if (!configure_address(w.face)) return;
  wan_done(w.face.c_str());
  log_eval_va("gratarp", w.face);
}
