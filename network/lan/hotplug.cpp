// Network hotplug, run once per interface event of the kernel with the
// event's INTERFACE and ACTION in the environment.
//
// A new interface gets its receive and transmit queues spread over the
// processors: queue k to processor k alone (receive packet steering and
// transmit packet steering), and room for 256 flows per receive queue and
// 1024 in the socket flow table.  Only
// processors that are online are named, and a queue the interface does not
// have, or an interface that is gone again, is passed over.
//
// The four-address stations of an access point appear as "<radio>.sta<N>":
// they come up, and when the radio is a bridge port they join the radio's
// bridge with the radio's "bridgesif" port settings (and leave it when they
// go).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/platform/files/fd.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/common/lanquery.h"
#include "network/common/wanstate.h"
#include "network/lan/bridges.h"
#include "network/lan/hotplug.h"
#include "network/lan/switching_internal.h"

namespace {

// Writes text into /sys/class/net/<interface>/<attribute>; nothing when the
// file cannot be opened (a queue the interface lacks, an interface gone).
void write_queue_attribute(const char *attribute, const char *text, const char *interface) {
  std::string path = std::string("/sys/class/net/") + interface + "/" + attribute;
  Fd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.fd >= 0) (void)!write(fd.fd, text, std::strlen(text));
}

// CPU masks are read by the kernel as hexadecimal, without prefix.
void write_queue_mask(const char *attribute, unsigned long mask, const char *interface) {
  char text[32];
  std::snprintf(text, sizeof text, "%lx", mask);
  write_queue_attribute(attribute, text, interface);
}

std::vector<int> online_processors() {
  std::vector<int> cpus = parse_cpu_list(file_to_string("/sys/devices/system/cpu/online"));
  if (cpus.empty()) {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    for (int i = 0; i < n; i++) cpus.push_back(i);
  }
  return cpus;
}

void spread_queues(const char *interface) {
  std::vector<int> online = online_processors();
  if (online.size() <= 1) return;
  char attribute[64];
  for (int k = 0; k < 8; k++) {
    std::snprintf(attribute, sizeof attribute, "queues/rx-%d/rps_cpus", k);
    write_queue_mask(attribute, queue_mask(online, k), interface);
  }
  for (int k = 0; k < 8; k++) {
    std::snprintf(attribute, sizeof attribute, "queues/tx-%d/xps_cpus", k);
    write_queue_mask(attribute, queue_mask(online, k), interface);
  }
  // The flow count is read as a decimal number (hexadecimal "100" would give
  // 128 flows, not 256).
  for (int k = 0; k < 8; k++) {
    std::snprintf(attribute, sizeof attribute, "queues/rx-%d/rps_flow_cnt", k);
    write_queue_attribute(attribute, "256", interface);
  }
  writeprocsysnet("core/rps_sock_flow_entries", "1024");
}

void station_added(const std::string &sta, const std::string &radio) {
  eval_va("ifconfig", sta, "up");
  if (!nvram_nmatch("1", "%s_bridged", radio.c_str())) return;
  char bridge[32];
  add_bridge_port(getBridge(radio.c_str(), bridge, sizeof bridge), sta.c_str());
  Rendered out;
  for (const BridgePortRecord &r : bridge_port_records(store_view(), out))
    if (r.ifname == radio) apply_port_settings(r.bridge.c_str(), sta.c_str(), r.settings);
  log_skips("hotplug_net", out);
}

void station_removed(const std::string &sta, const std::string &radio) {
  eval_va("ifconfig", sta, "down");
  if (!nvram_nmatch("1", "%s_bridged", radio.c_str())) return;
  char bridge[32];
  br_del_interface(getBridge(radio.c_str(), bridge, sizeof bridge), sta.c_str());
}

}  // namespace

unsigned long queue_mask(const std::vector<int> &online, int k) {
  for (int cpu : online)
    if (cpu == k) return 1UL << k;
  return 0;
}

std::vector<int> parse_cpu_list(const std::string &text) {
  std::vector<int> cpus;
  for (const std::string &part : split_words(chomp(text), ",")) {
    size_t dash = part.find('-');
    long low, high;
    if (!parse_int_in(part.substr(0, dash), 0, 4095, &low)) return {};
    high = low;
    if (dash != std::string::npos && !parse_int_in(part.substr(dash + 1), low, 4095, &high)) return {};
    for (long c = low; c <= high; c++) cpus.push_back(static_cast<int>(c));
  }
  return cpus;
}

std::string station_radio(const std::string &ifname) {
  size_t dot = ifname.rfind('.');
  if (ifname.compare(0, 4, "wlan") != 0 || dot == std::string::npos ||
      ifname.compare(dot + 1, 3, "sta") != 0)
    return "";
  return ifname.substr(0, std::min<size_t>(dot, 31));
}

void start_hotplug_net() {
  bool has_interface = false, has_action = false;
  std::string interface = getenv_chomped("INTERFACE", &has_interface);
  std::string action = getenv_chomped("ACTION", &has_action);
  if (!has_interface || !has_action) return;
  if (!sv_valid_ifname(interface)) {
    orvane_loginfo("hotplug_net", "INTERFACE is not an interface name, event ignored");
    return;
  }
  if (action == "add") spread_queues(interface.c_str());
  std::string radio = station_radio(interface);
  if (radio.empty()) return;
  if (action == "add") station_added(interface, radio);
  if (action == "remove") station_removed(interface, radio);
}

void stop_hotplug_net() {}
