// WAN start: start_wan(redial) prepares the physical WAN interface (MAC
// address, MTU, queue length), loads the firewall so that a rule set exists
// before the WAN comes up, then starts whatever obtains the address for
// wan_proto (the protocol families are in proto_*.cpp, reached through the
// protocol table of network/common/wan_protocols.h).  Static and
// disabled WANs are completed here with wan_done; DHCP ones by the client's
// bound event; PPP ones by pppd's ip-up hook.
//
// Names used below: the WAN face is the interface that carries the WAN
// address (safe_get_wan_face); the WAN port is wan_ifname, or the wireless
// client interface when there is one; the link interface is the port for
// the PPP-over-something protocols and the face otherwise.
#include <net/ethernet.h>
#include <netinet/ether.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "firewall/firewall.h"
#include "framework/platform/board/board.h"
#include "framework/platform/files/files.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "network/common/lanquery.h"
#include "network/common/wanquery.h"
#include "network/common/wanstate.h"
#include "network/lan/lan.h"
#include "network/wan/igmprt.h"
#include "network/wan/ppp.h"
#include "network/wan/wan.h"
#include "network/wan/wan_internal.h"

namespace {

std::string text_or_empty(const char *s) { return s ? std::string(s) : std::string(); }

void wait_for_station(const std::string &sta) {
  for (int i = 0; i < 10 && !ifexists(sta.c_str()); i++) sleep(1);
}

// The wireless-uplink MAC rule: the board's address moved on by two.
std::string wireless_uplink_mac() {
  char mac[32] = "";
  if (nvram_matchi("port_swap", 1)) {
    const char *et1 = nvram_safe_get("et1macaddr");
    std::snprintf(mac, sizeof mac, "%s", *et1 ? et1 : nvram_safe_get("et0macaddr"));
    if (!*et1) MAC_ADD(mac);
  } else if (getRouterBrand() == 48409) {
    return nvram_safe_get("pci/1/1/macaddr");
  } else {
    getSystemMac(mac);
  }
  MAC_ADD(mac);
  MAC_ADD(mac);
  return mac;
}

std::string choose_mac(const WanStart &w) {
  const char *clone = nvram_safe_get("def_hwaddr");
  if (nvram_matchi("mac_clone_enable", 1) && *clone && std::strcmp(clone, "00:00:00:00:00:00"))
    return clone;
  if (!w.wireless.empty() && (w.wireless == w.link || w.protocol->link == WanLink::Port))
    return wireless_uplink_mac();
  char mac[32] = "";
  get_wan_mac(mac);
  return mac;
}

void apply_mac(const WanStart &w) {
  std::string mac = choose_mac(w);
  if (w.proto == "disabled") return;
  struct ether_addr bytes;
  std::memset(&bytes, 0, sizeof bytes);
  bool valid = sv_valid_hwaddr(mac) && ether_aton_r(mac.c_str(), &bytes);
  static const unsigned char zero[ETH_ALEN] = {0};
  if (!valid || !std::memcmp(bytes.ether_addr_octet, zero, ETH_ALEN)) {
    perror("Write WAN mac fail : \n");
    return;
  }
  if (!w.wireless.empty() || w.face == "br0" || w.face == "wwan0") return;
  ifconfig(w.link.c_str(), 0, nullptr, nullptr);
  set_hwaddr(w.link.c_str(), mac.c_str());
}

void apply_mtu(WanStart &w) {
  int stored = nvram_geti("wan_mtu");
  MtuClamp clamp = clamp_wan_mtu(w.protocol->mtu, nvram_geti("mtu_enable"), stored);
  if (clamp.set_mtu) nvram_seti("wan_mtu", clamp.mtu);
  w.session_mtu = clamp.session_mtu;
  int mtu = link_mtu(*w.protocol, std::atoi(getMTU(w.link.c_str())), nvram_geti("wan_mtu"));
  if (mtu > 0) set_mtu(w.link.c_str(), mtu);
  set_txqueuelen(w.face.c_str(), std::atoi(getTXQ(w.face.c_str())));
}

void store_wan_hwaddr(const std::string &ifname) {
  char mac[32];
  if (get_hwaddr(ifname.c_str(), mac)) nvram_set("wan_hwaddr", mac);
}

void common_tail(const WanStart &w) {
  std::string face = w.face.rfind("ppp", 0) == 0 ? text_or_empty(nvram_safe_get("wan_ifname")) : w.face;
  store_wan_hwaddr(face);
  if (w.proto == "l2tp") clear_routes(w.face.c_str());
  br_set_stp_state("br0", getBridgeSTP("br0"));
}

}  // namespace

void clear_routes(const char *ifname) {
  for (int guard = 0; guard < 256; guard++)
    if (route_del(ifname, 0, nullptr, nullptr, nullptr) != 0) break;
}

void start_wan(int redial) {
  WanStart w;
  char face[32] = "";
  safe_get_wan_face(face);
  w.face = face;
  w.proto = nvram_safe_get("wan_proto");
  w.protocol = &wan_protocol(w.proto);
  w.station = text_or_empty(getSTA());
  if (!w.station.empty()) wait_for_station(w.station);
  rmmod("n_hdlc");
  const char *wan_ifname = nvram_safe_get("wan_ifname");
  if (w.face != "wwan0" && sv_valid_ifname(wan_ifname))
    eval_va("ip", "link", "set", "dev", wan_ifname, "allmulticast", "on", "promisc", "on");
  start_firewall();
  if (nvram_matchi("wan_testmode", 1)) {
    std::fprintf(stderr, "[SERVICE WAN] testmode\n");
    redial = 0;
  }
  if ((!nvram_matchi("dtag_vlan8", 1) && nvram_matchi("dtag_bng", 1)) || nvram_geti("wan_vdsl") == 0)
    stop_igmprt();
  w.port = w.station.empty() ? std::string(wan_ifname) : w.station;
  // The port goes into interface requests, VLAN names and the tools'
  // argument vectors: a value that is no interface name goes nowhere.
  if (!w.port.empty() && !sv_valid_ifname(w.port)) {
    orvane_loginfo("wan", "wan_ifname is not a valid interface name: WAN not started");
    return;
  }
  if (!can_configure_interfaces()) return;
  w.link = w.protocol->link == WanLink::Port ? w.port : w.face;
  w.link = w.link.substr(0, 15);
  ifconfig(w.link.c_str(), 0, nullptr, nullptr);
  w.wireless = !w.station.empty() ? w.station : text_or_empty(getWET());
  apply_mac(w);
  apply_mtu(w);
  if (!w.protocol->start) {  // disabled: nothing obtains an address
    store_wan_hwaddr(w.link);
    wan_done(w.face.c_str());
    return;
  }
  ifconfig(w.link.c_str(), IFUP, nullptr, nullptr);
  if (nvram_match("wl0_mode", "infra")) {
    eval_va("wl", "infra", "0");
    eval_va("wl", "ssid", nvram_safe_get("wl0_ssid"));
  }
  set_host_domain_name();
  nvram_set("pppd_pppifname", "");
  if (redial == 0) forget_other_ppp_files(w.proto.c_str());
  w.protocol->start(w, redial);
  common_tail(w);
}

MtuClamp clamp_wan_mtu(WanMtu rule, int mtu_enable, int wan_mtu) {
  MtuClamp c;
  auto store = [&c](int mtu) { c.set_mtu = true, c.mtu = mtu; };
  switch (rule) {
    case WanMtu::Pppoe:
      if (mtu_enable == 0)
        c.session_mtu = 1492;
      else if (wan_mtu > 1492)
        store(1492);
      else if (wan_mtu < 576)
        store(576);
      break;
    case WanMtu::Tunnel:
      if (wan_mtu > 1460)
        store(1460);
      else if (wan_mtu < 1200)
        store(1200);
      break;
    case WanMtu::Ethernet:
      if (mtu_enable == 0)
        store(1500);
      else if (wan_mtu < 576)
        store(576);
      break;
  }
  return c;
}

int link_mtu(const WanProtocol &p, int standard_mtu, int clamped_wan_mtu) {
  // A PPP layer over the port negotiates its own MTU: the port keeps its own.
  if (p.link == WanLink::Face && clamped_wan_mtu != 1500) return clamped_wan_mtu;
  return standard_mtu;
}

void wait_for_other_action(const char *tag, const char *event) {
  if (check_action() != 0 && !wait_for_idle_action(kActionWaitSeconds))
    orvane_loginfo(tag, "another action is still in progress: handling %s anyway", event);
}

bool signal_named_process(std::string pid_text, const char *program, int sig, const char *tag,
                          const char *holder) {
  while (!pid_text.empty() && (pid_text.back() == '\n' || pid_text.back() == ' ')) pid_text.pop_back();
  if (!sv_valid_uint(pid_text) || std::atoi(pid_text.c_str()) <= 1) {
    if (!pid_text.empty()) orvane_loginfo(tag, "%s holds no process number: nothing signalled", holder);
    return false;
  }
  pid_t pid = static_cast<pid_t>(std::atoi(pid_text.c_str()));
  std::vector<pid_t> running = pids_of(program);
  if (std::find(running.begin(), running.end(), pid) == running.end()) {
    orvane_loginfo(tag, "%s names no running %s: nothing signalled", holder, program);
    return false;
  }
  return kill(pid, sig) == 0;
}
