// The multicast proxy.  /tmp/igmpproxy.conf names one upstream interface
// (the WAN face, or for IPTV delivered on its own interface, "tvnicfrom"
// with every source allowed), the LAN bridge as downstream unless
// "block_multicast" is set, and every other interface as downstream when it
// is outside the LAN bridge (unbridged or a bridge itself) and has
// "<if>_multicast" 1; the rest are disabled.  The proxy "igmprt" is started
// only with a downstream interface, and a running one is left as it is.
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/process/process.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "network/common/wanquery.h"
#include "network/wan/igmprt.h"
#include "network/wan/wanside_internal.h"

namespace {

const char kTag[] = "igmprt";
const char kConf[] = "/tmp/igmpproxy.conf";
const char kDownstream[] = "downstream  ratelimit 0  threshold 1";

bool iptv_case(const ConfigView &config) {
  if (config.on("dtag_vlan8") && config.on("wan_vdsl")) return true;
  return !config.empty("tvnicfrom") &&
         one_of(config.get("wan_proto"), {"pptp", "l2tp", "pppoe_dual", "dhcp_auth"});
}

// On VDSL PPPoE with a BNG the PPP interface itself carries the multicast.
bool bng_pppoe(const ConfigView &config) {
  return config.on("dtag_bng") && config.on("wan_vdsl") && config.match("wan_proto", "pppoe");
}

void upstream_lines(Rendered &out, const ConfigView &config, const std::string &face,
                    const std::string &tv) {
  out.line("quickleave");
  if (iptv_case(config) && !bng_pppoe(config)) {
    if (!tv.empty()) {
      out.line("phyint " + tv + " upstream  ratelimit 0  threshold 1 altnet 0.0.0.0/0");
      out.line("phyint " + face + " disabled");
      return;
    }
    out.skip("tvnicfrom is not an interface name: the WAN face is the upstream");
  }
  out.line("phyint " + face + " upstream  ratelimit 0  threshold 1");
}

}  // namespace

Rendered render_igmpproxy(const ConfigView &config, const IgmpFacts &facts, int *downstream) {
  Rendered out;
  int count = 0;
  const std::string &face = facts.wan_face;
  std::string tv = sv_valid_ifname(config.get("tvnicfrom")) ? config.get("tvnicfrom") : "";
  std::string lan = config.get("lan_ifname");
  if (!sv_valid_ifname(lan)) {
    out.skip("lan_ifname is not an interface name: br0 used");
    lan = "br0";
  }
  upstream_lines(out, config, face, tv);
  if (config.match("block_multicast", "0")) {
    out.line("phyint " + lan + " " + kDownstream);
    count++;
  } else {
    out.line("phyint " + lan + " disabled");
    out.line("phyint " + lan + ":0 disabled");
  }
  for (const std::string &name : facts.interfaces) {
    if (name == face || name == lan || name == tv || name == "lo") continue;
    bool outside = config.match((name + "_bridged").c_str(), "0") || facts.bridges.count(name);
    if (outside && config.on((name + "_multicast").c_str())) {
      out.line("phyint " + name + " " + kDownstream);
      count++;
    } else {
      out.line("phyint " + name + " disabled");
    }
  }
  out.line("phyint lo disabled");
  if (downstream) *downstream = count;
  return out;
}

void start_igmprt() {
  char face[32] = "";
  safe_get_wan_face(face);
  if (nvram_match("wan_proto", "disabled") || !*face) return;
  IgmpFacts facts;
  facts.wan_face = face;
  char list[256];
  getIfLists(list, sizeof list);
  for (const std::string &name : split_words(list)) {
    facts.interfaces.push_back(name);
    if (isbridge(name.c_str())) facts.bridges.insert(name);
  }
  int downstream = 0;
  Rendered conf = render_igmpproxy(store_view(), facts, &downstream);
  log_skips(kTag, conf);
  if (write_file_if_changed(kConf, conf.text, 0644) < 0) return;  // logged with the path
  if (!downstream || pidof("igmprt") > 0) return;
  pid_t pid;
  if (log_eval_argv({"igmprt", kConf}, nullptr, 0, &pid) != 0)
    orvane_loginfo(kTag, "igmprt could not be started");
}

void stop_igmprt() { stop_process("igmprt", "multicast daemon"); }
