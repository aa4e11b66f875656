// IPv4 routes of the main table through SIOCADDRT and SIOCDELRT.
//
// Metric: the kernel stores the metric the caller gives (route_add(if, 0,
// ...) makes a route that `ip route` shows without a metric, that is 0).  The
// ioctl counts from 1 (0 there means "unset"), so rt_metric carries metric+1,
// as route(8) does.  A consequence for route_del: metric 0 matches a route of
// any metric, the kernel's own rule for an unset metric.
#include <arpa/inet.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform/net/netif.h"
#include "framework/platform/net/netif_util.h"
#include "framework/platform/shutils.h"
#include "framework/platform/text/validate.h"

using namespace netif_detail;

namespace {

bool blank(const char *s) { return !s || !*s; }

void put_addr(sockaddr *sa, in_addr addr) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr = addr;
  std::memcpy(sa, &sin, sizeof sin);
}

// Checks and fills the route entry; false (logged) for a bad value.
bool fill_route(const char *what, rtentry *rt, char *dev, const char *interface, int metric,
                const char *destination, const char *gateway, const char *netmask) {
  std::memset(rt, 0, sizeof *rt);
  in_addr dst{}, gw{}, mask{};
  const char *bad = nullptr;
  if (!blank(destination) && (!sv_valid_ipaddr(destination) || !inet_pton(AF_INET, destination, &dst)))
    bad = "destination";
  if (!blank(gateway) && (!sv_valid_ipaddr(gateway) || !inet_pton(AF_INET, gateway, &gw)))
    bad = "gateway";
  if (!blank(netmask) && (!sv_valid_netmask(netmask) || !inet_pton(AF_INET, netmask, &mask)))
    bad = "netmask";
  if (blank(netmask)) mask.s_addr = dst.s_addr ? 0xffffffffu : 0;
  // No destination stands for the default route only: with a mask it would
  // make a route to 0.0.0.0/n out of an unset key.
  if (blank(destination) && mask.s_addr) bad = "destination";
  bool any_dev = blank(interface) || std::strcmp(interface, "any") == 0;
  if (!any_dev && !sv_valid_ifname(interface)) bad = "interface";
  if (bad) {
    orvane_loginfo(kTag, "%s %s: invalid %s", what, any_dev || bad[0] == 'i' ? "-" : interface, bad);
    return false;
  }
  put_addr(&rt->rt_dst, dst);
  put_addr(&rt->rt_genmask, mask);
  put_addr(&rt->rt_gateway, gw);
  rt->rt_flags = RTF_UP;
  if (gw.s_addr) rt->rt_flags |= RTF_GATEWAY;
  if (mask.s_addr == 0xffffffffu) rt->rt_flags |= RTF_HOST;
  rt->rt_metric = static_cast<short>((metric > 0 && metric < 32766 ? metric : 0) + 1);
  if (!any_dev) {
    std::snprintf(dev, IFNAMSIZ, "%s", interface);
    rt->rt_dev = dev;
  }
  return true;
}

int route_call(unsigned long request, const char *what, const char *interface, int metric,
               const char *destination, const char *gateway, const char *netmask) {
  rtentry rt;
  char dev[IFNAMSIZ] = {};
  if (!fill_route(what, &rt, dev, interface, metric, destination, gateway, netmask)) return -1;
  IoctlSocket sock;
  if (sock.fd < 0 || ioctl(sock.fd, request, &rt) != 0) {
    int err = errno;
    orvane_loginfo(kTag, "%s %s %s/%s via %s metric %d: %s", what, dev[0] ? dev : "-",
                   blank(destination) ? "0.0.0.0" : destination, blank(netmask) ? "-" : netmask,
                   blank(gateway) ? "-" : gateway, metric, std::strerror(err));
    errno = err;
    return -1;
  }
  return 0;
}

}  // namespace

int route_add(const char *interface, int metric, const char *destination, const char *gateway,
              const char *netmask) {
  return route_call(SIOCADDRT, "route_add", interface, metric, destination, gateway, netmask);
}

int route_del(const char *interface, int metric, const char *destination, const char *gateway,
              const char *netmask) {
  return route_call(SIOCDELRT, "route_del", interface, metric, destination, gateway, netmask);
}
