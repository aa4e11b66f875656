// Classless static routes of a DHCP lease.
//
// The client hands them over in the hook's environment ("staticroutes", or
// the older Microsoft option "msstaticroutes") as "dest/prefix gw" pairs.
// The hook entry checks every pair and saves the good ones as data, one
// "DEST/PREFIX GATEWAY" a line, in /tmp/udhcpstaticroutes (WAN client) or
// /tmp/tvrouting (IPTV client).  /etc/cidrroute.sh, a link to this program,
// applies such a file with "ip route replace"; nothing in it is ever run.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanstate.h"
#include "network/lan/lan.h"
#include "network/wan/wan.h"

namespace {

// "a.b.c.d/n" with the host bits cleared; false when not a prefix.
bool network_of(const std::string &cidr, std::string &out) {
  if (!sv_valid_cidr(cidr)) return false;
  size_t slash = cidr.find('/');
  int prefix = std::atoi(cidr.c_str() + slash + 1);
  struct in_addr addr;
  if (inet_pton(AF_INET, cidr.substr(0, slash).c_str(), &addr) != 1) return false;
  uint32_t mask = prefix == 0 ? 0 : 0xffffffffu << (32 - prefix);
  addr.s_addr = htonl(ntohl(addr.s_addr) & mask);
  char text[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &addr, text, sizeof text)) return false;
  out = std::string(text) + "/" + std::to_string(prefix);
  return true;
}

const char *route_file_of(const char *service) {
  if (!std::strcmp(service, "dhcpc")) return DHCPC_ROUTES;
  if (!std::strcmp(service, "dhcpc_tv")) return DHCPC_TV_ROUTES;
  return nullptr;
}

// "ip route replace DEST via GW [dev IF]"; a gateway 0.0.0.0 is a link route.
std::vector<std::string> route_argv(const std::string &dest, const std::string &gw,
                                    const std::string &dev) {
  std::vector<std::string> argv = {"ip", "route", "replace", dest};
  if (gw != "0.0.0.0") argv.insert(argv.end(), {"via", gw});
  if (!dev.empty()) argv.insert(argv.end(), {"dev", dev});
  return argv;
}

}  // namespace

// The pairs up to the first one that is not a route: past a bad word the
// pairs no longer line up, and a hostile list is not worth salvaging.
std::vector<LeaseRoute> parse_lease_routes(std::string_view value,
                                           std::vector<std::string> *rejected) {
  std::vector<LeaseRoute> routes;
  std::vector<std::string> words = split_words(value, " \t\r\n");
  for (size_t i = 0; i < words.size(); i += 2) {
    LeaseRoute route;
    bool ok = i + 1 < words.size() && network_of(words[i], route.destination) &&
              sv_valid_ipaddr(words[i + 1]);
    if (!ok) {
      if (rejected) rejected->assign(words.begin() + i, words.end());
      break;
    }
    route.gateway = words[i + 1];
    routes.push_back(route);
  }
  return routes;
}

std::string route_file_text(const std::vector<LeaseRoute> &routes) {
  std::string text;
  for (const LeaseRoute &r : routes) text += r.destination + " " + r.gateway + "\n";
  return text;
}

void save_lease_routes(const char *service, const char *event) {
  const char *path = route_file_of(service);
  if (!path || !event) return;
  if (!std::strstr(event, "bound") && !std::strstr(event, "renew") && !std::strstr(event, "update"))
    return;
  bool present = false;
  std::string value = getenv_chomped("staticroutes", &present);
  if (!present) value = getenv_chomped("msstaticroutes", &present);
  if (!present && std::strstr(event, "update")) return;  // an update without routes keeps them
  std::vector<std::string> rejected;
  std::vector<LeaseRoute> routes = parse_lease_routes(value, &rejected);
  if (!rejected.empty())
    orvane_loginfo("udhcpc", "dropping %zu word(s) of the lease's classless routes: not routes",
                   rejected.size());
  // Not written (the writer logs why): no routes of an older lease either.
  if (write_file_atomic(path, route_file_text(routes), 0644) != 0) unlink(path);
}

int cidrroute_main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cidrroute.sh FILE\n");
    return 1;
  }
  std::string dev = getenv_chomped("interface");
  if (!dev.empty() && !sv_valid_ifname(dev)) dev.clear();
  const std::string text = file_to_string(argv[1]);
  std::string dest, gw;
  for (std::string_view line : split_fields(text, '\n')) {
    if (line.empty()) continue;
    if (!parse_route_line(std::string(line), dest, gw)) {
      orvane_loginfo("cidrroute", "%s: ignoring a line that is not a route", argv[1]);
      continue;
    }
    eval_argv(route_argv(dest, gw, dev));
  }
  return 0;
}
