// The pure pieces of the multicast proxy, the dual link and the WAN-IP
// check: the proxy's file, the dual link's commands and the address the
// check reports, from the configuration and facts about the system.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"

struct IgmpFacts {
  std::string wan_face;                 // "" when there is none
  std::vector<std::string> interfaces;  // every interface but loopback
  std::set<std::string> bridges;        // those of them that are bridges
};
// The text of /tmp/igmpproxy.conf; *downstream counts the downstream
// interfaces (the proxy is not started without one).
Rendered render_igmpproxy(const ConfigView &config, const IgmpFacts &facts, int *downstream);

// The dual link's commands, one a line (words separated by single blanks);
// nothing for a "duallink" that is neither "master" nor "slave".
Rendered render_duallink(const ConfigView &config);

struct WanIpFacts {
  bool link_up = false;   // check_wan_link(0)
  bool want_ipv6 = false;  // INADYN_PROVIDER contains "ipv6"
  std::string face_ipv6;   // global IPv6 address of the WAN face, "" when none
  std::string tunnel_ipv6; // the same of ip6tun
};
// The address checkwanip prints, "" when none.
std::string wan_ip_for_ddns(const ConfigView &config, const WanIpFacts &facts);
