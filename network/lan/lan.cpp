// LAN bring-up and teardown.
//
// The LAN is the bridge br0.  Its member candidates are a fixed list of the
// board's port and radio names; those that exist, except the WAN port, are
// prepared (MTU, queue length, MAC) and put into the bridge, or given their
// own address when "<name>_bridged" is 0.  Then the bridge gets its address,
// MAC and the optional LAN gateway, the loopback is configured, the static
// routes are applied (routes.cpp) and /tmp/hosts is written (hosts.cpp).
// Programs the board carries (ifconfig, route, ip, gratarp, ead, wl) run as
// argument vectors; every value taken from the configuration is checked
// first.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform/board/board.h"
#include "framework/platform/files/fd.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "network/common/lanquery.h"
#include "network/common/wanquery.h"
#include "network/lan/bridges.h"
#include "network/lan/lan.h"
#include "system/defaults.h"
#include "wireless/wireless.h"

namespace {

const char kBridge[] = "br0";
const int kFlagsAllmulti = 4675;  // up, broadcast, running, multicast, all-multicast

// The wireless interface in client mode and in client-bridge mode; null when
// none.
const char *sta_ifname() { return getSTA(); }
const char *wet_ifname() { return getWET(); }

bool starts_with(const char *s, const char *prefix) {
  return !strncmp(s, prefix, strlen(prefix));
}

void write_kernel_settings() {
  writeprocsysnet("bridge/bridge-nf-call-arptables", "0");
  writeprocsysnet("bridge/bridge-nf-call-ip6tables", "0");
  writeprocsysnet("bridge/bridge-nf-call-iptables", "0");
  writeprocsysnet("ipv4/neigh/default/gc_thresh1", "1");
  const char *gc = nvram_default_get("net.ipv4.neigh.default.gc_interval", "120");
  writeprocsysnet("ipv4/neigh/default/gc_interval", sv_valid_uint(gc) ? gc : "120");
}

// The WAN port: none with a wireless client or a disabled WAN; otherwise
// "wan_ifname2", or the port the factory defaults name.  (The LAN takes
// every other wired port: a fallback that is not the factory's WAN port
// would put the WAN port into the LAN and the LAN port out of it.)
std::string wan_port() {
  if (sta_ifname() || wet_ifname() || nvram_match("wan_proto", "disabled")) return "";
  const char *override_port = nvram_safe_get("wan_ifname2");
  if (sv_valid_ifname(override_port)) return override_port;
  const char *factory = board_interface_default("wan_ifname2");
  orvane_loginfo("lan", "wan_ifname2 is %s, using %s", *override_port ? "not an interface name" : "empty",
                 factory);
  return factory;
}

void settle_names(const std::string &wan) {
  const char *members = getRouterBrand() == 10511
                            ? "ixp0 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm"
                            : "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm";
  nvram_set("wan_ifnames", wan.c_str());
  if (nvram_match("et0macaddr", "")) {
    char mac[18];
    if (get_hwaddr("ixp0", mac)) nvram_set("et0macaddr", mac);
  }
  if (!nvram_match("lan_ifname", kBridge) ||
      !nvram_match("wan_ifname", wan.c_str()) || !nvram_match("lan_ifnames", members)) {
    nvram_set("lan_ifname", kBridge);
    nvram_set("wan_ifname", wan.c_str());
    nvram_set("lan_ifnames", members);
    nvram_async_commit();
  }
}

void prepare_wireless_device() {
  const char *sta = sta_ifname();
  if (sta && *sta) ifconfig(nvram_safe_get("wan_ifname"), IFUP, "0.0.0.0", nullptr);
  const char *wdev = get_wdev();
  deconfigure_wifi();
  if (*wdev) ifconfig(wdev, 0, nullptr, nullptr);
  if (sta) {
    char mac[18];
    nvram_set("wan_hwaddr", get_wan_mac(mac));
  }
  if (*wdev) ifconfig(wdev, IFUP, nullptr, nullptr);
}

void create_bridge() {
  br_add_bridge(kBridge);
  eval_va("ifconfig", kBridge, "promisc");
  br_set_stp_state(kBridge, getBridgeSTP(kBridge));
  br_set_bridge_max_age(kBridge, getBridgeMaxAge(kBridge));
  br_set_bridge_forward_delay(kBridge, getBridgeForwardDelay(kBridge));
  killall("ead", 9);
}

void add_to_bridge(const char *name) {
  char bridge[32];
  add_bridge_port(getBridge(name, bridge, sizeof bridge), name);
}

// The legacy radio "wl0" joins by its mode.
void attach_wl0(const char *name) {
  led_control(6, 1);
  const char *mode = nvram_safe_get("wl0_mode");
  if (!strcmp(mode, "wet") || !strcmp(mode, "apstawet")) {
    ifconfig(name, kFlagsAllmulti, nullptr, nullptr);
    add_to_bridge(name);
    led_control(6, 0);
  } else if (!strcmp(mode, "ap")) {
    attach_lan_port(name);
  } else if (!strcmp(mode, "apsta") || !strcmp(mode, "sta")) {
    ifconfig(name, kFlagsAllmulti, nullptr, nullptr);
  } else if (!strcmp(mode, "infra")) {
    eval_va("wl", "-i", name, "infra", "0");
    ifconfig(name, kFlagsAllmulti, nullptr, nullptr);
    eval_va("wl", "-i", name, "ssid", nvram_nget("wl%d_ssid", get_wl_instance(name)));
    attach_lan_port(name);
  }
}

void prepare_member(const char *name) {
  fprintf(stderr, "name=[%s] lan_ifname=[%s]\n", name, kBridge);
  if (ifconfig(name, IFUP, "0.0.0.0", nullptr)) return;
  bool radio = starts_with(name, "wlan");
  if (!radio) eval_va("ifconfig", name, "down");
  eval_va("ifconfig", name, "mtu", getMTU(name));
  eval_va("ifconfig", name, "txqueuelen", getTXQ(name));
  const char *hwaddr = nvram_nget("%s_hwaddr", name);
  if (*hwaddr) {
    if (sv_valid_hwaddr(hwaddr))
      set_hwaddr(name, hwaddr);
    else
      orvane_loginfo("lan", "%s_hwaddr is not a MAC address, ignored", name);
  }
  if (!radio) eval_va("ifconfig", name, "up");
  if (strcmp(name, "wl0"))
    attach_lan_port(name);
  else
    attach_wl0(name);
}

// Prepares every existing member; returns the arguments for "ead".
std::vector<std::string> attach_members(const std::string &wan) {
  std::vector<std::string> ead_args;
  for (const std::string &word : split_words(nvram_safe_get("lan_ifnames"))) {
    std::string name = word.substr(0, 79);
    if (!sv_valid_ifname(name) || !ifexists(name.c_str())) continue;
    if (!starts_with(name.c_str(), "wlan") && !starts_with(name.c_str(), "ra"))
      ead_args.insert(ead_args.end(), {"-d", name});
    fprintf(stderr, "check %s\n", name.c_str());
    if (name == wan) continue;
    prepare_member(name.c_str());
  }
  return ead_args;
}

void clone_wifi_mac() {
  const char *mac = nvram_safe_get("def_whwaddr");
  if (!nvram_matchi("mac_clone_enable", 1) || !*mac || !strcmp(mac, "00:00:00:00:00:00")) return;
  if (!sv_valid_hwaddr(mac)) {
    orvane_loginfo("lan", "def_whwaddr is not a MAC address, ignored");
    return;
  }
  eval_va("ifconfig", "wifi0", "down");
  set_hwaddr("wifi0", mac);
}

// The bridge's address, when the configuration gives a valid one.
void address_bridge() {
  const char *ip = nvram_safe_get("lan_ipaddr");
  const char *mask = nvram_safe_get("lan_netmask");
  if (sv_valid_ipaddr(ip) && sv_valid_netmask(mask)) {
    ifconfig(kBridge, IFUP, ip, mask);
  } else {
    orvane_loginfo("lan", "lan_ipaddr/lan_netmask invalid, br0 left without an address");
    ifconfig(kBridge, IFUP, nullptr, nullptr);
  }
}

void add_lan_gateway() {
  const char *gw = nvram_safe_get("lan_gateway");
  if (!*gw || !strcmp(gw, "0.0.0.0")) return;
  if (!sv_valid_ipaddr(gw)) {
    orvane_loginfo("lan", "lan_gateway is not an address, ignored");
    return;
  }
  eval_va("ip", "route", "add", "default", "via", gw, "dev", kBridge);
}

}  // namespace

void attach_lan_port(const char *name) {
  if (!name || !sv_valid_ifname(name)) return;
  if (nvram_default_nmatchi(1, 1, "%s_bridged", name)) {
    add_to_bridge(name);
    return;
  }
  const char *ip = nvram_nget("%s_ipaddr", name);
  const char *mask = nvram_nget("%s_netmask", name);
  if (!sv_valid_ipaddr(ip) || !sv_valid_netmask(mask)) {
    orvane_loginfo("lan", "%s: own address or netmask invalid, left without one", name);
    ifconfig(name, IFUP, nullptr, nullptr);
    return;
  }
  ifconfig(name, IFUP, ip, mask);
  log_eval_va("gratarp", name);
}

void set_lan_hwaddr(const char *bridge) {
  char mac[18];
  if (!bridge || !sv_valid_ifname(bridge)) return;
  if (get_hwaddr(bridge, mac)) {
    if (nvram_match("lan_hwaddr", "")) nvram_set("lan_hwaddr", mac);
    if (getRouterBrand() == 15895 && strlen(nvram_safe_get("et0macaddr")) == 12) {
      char wl0[32];
      orvane_snprintf(wl0, sizeof wl0, "%s", nvram_safe_get("wl0_hwaddr"));
      MAC_SUB(wl0);
      nvram_set("et0macaddr", wl0);
      nvram_unset("lan_hwaddr");
      nvram_unset("wan_hwaddr");
      nvram_commit();
      eval_va("event", "5", "1", "15");
    }
  }
  if (nvram_match("lan_hwaddr", "")) nvram_set("lan_hwaddr", nvram_safe_get("et0macaddr"));
  const char *lan_mac = nvram_safe_get("lan_hwaddr");
  if (sv_valid_hwaddr(lan_mac))
    set_hwaddr(bridge, lan_mac);
  else if (*lan_mac)
    orvane_loginfo("lan", "lan_hwaddr is not a MAC address, ignored");
}

void start_lan() {
  write_kernel_settings();
  // Only a process allowed to open raw sockets may build the LAN.
  Fd raw(socket(AF_INET, SOCK_RAW, IPPROTO_RAW));
  if (raw.fd < 0) {
    perror("socket");
    return;
  }
  std::string wan = wan_port();
  settle_names(wan);
  prepare_wireless_device();
  create_bridge();
  std::vector<std::string> ead = attach_members(wan);
  if (!ead.empty()) {
    ead.insert(ead.begin(), "ead");
    ead.push_back("-B");
    eval_argv(ead);
  }
  ifconfig(kBridge, IFUP, nullptr, nullptr);
  eval_va("ifconfig", kBridge, "promisc");
  eval_va("ifconfig", kBridge, "promisc");
  eval_va_silence("ifconfig", "eth0:0", "down");  // an alias only some boards have
  close(raw.fd);
  raw.fd = -1;
  clone_wifi_mac();
  address_bridge();
  configure_wifi();
  const char *sta = sta_ifname();
  nvram_set("sta_ifname", sta ? sta : "");
  set_lan_hwaddr(kBridge);
  address_bridge();
  log_eval_va("gratarp", kBridge);
  add_lan_gateway();
  ifconfig("lo", IFUP, "127.0.0.1", "255.0.0.0");
  route_add("lo", 0, "127.0.0.0", "0.0.0.0", "255.0.0.0");
  start_set_routes();
  br_set_stp_state(kBridge, getBridgeSTP(kBridge));
  write_hosts_file();
}

void stop_lan() {
  const char *lan = nvram_safe_get("lan_ifname");
  if (!sv_valid_ifname(lan)) return;
  ifconfig(lan, 0, nullptr, nullptr);
  if (!starts_with(lan, "br")) return;
  const char *wan = nvram_safe_get("wan_ifname");
  for (const std::string &word : split_words(nvram_safe_get("lan_ifnames"))) {
    std::string name = word.substr(0, 79);
    if (name == wan || !sv_valid_ifname(name) || !ifexists(name.c_str())) continue;
    ifconfig(name.c_str(), 0, nullptr, nullptr);
    br_del_interface(lan, name.c_str());
  }
  br_del_bridge(lan);
}
