// Bridges beyond br0: "bridges" records name>stp>priority>mtu>forward
// delay>max age.  Each good record becomes a Linux bridge with its spanning
// tree state, timers, priority and MAC address, brought up; a record with a
// bad field is logged and skipped and the rest are built.  The static routes
// are applied afterwards, as some of them may lead through the new bridges.
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/validate.h"
#include "network/lan/bridges.h"
#include "network/lan/lan.h"
#include "network/lan/switching_internal.h"

namespace {

const char kTag[] = "bridging";
const char kDelims[] = ">:";

bool stp_field(std::string_view s, BridgeRecord &r) {
  r.stp = s != "Off";
  return true;
}
// Timers: an empty field keeps the default.
template <int BridgeRecord::*M>
bool seconds_field(std::string_view s, BridgeRecord &r) {
  if (s.empty()) return true;
  long n;
  if (!parse_int_in(s, 0, 65535, &n)) return false;
  r.*M = static_cast<int>(n);
  return true;
}

const Field<BridgeRecord> kNameFields[] = {
    {"name", 0, ifname_field<&BridgeRecord::name>},
};
const Field<BridgeRecord> kBridgeFields[] = {
    {"name", 0, ifname_field<&BridgeRecord::name>},
    {"spanning tree", 1, stp_field},
    {"priority", 2, opt_int_field<&BridgeRecord::priority, 0, 65535>, true},
    {"mtu", 3, opt_int_field<&BridgeRecord::mtu, 576, 9000>, true},
    {"forward delay", 4, seconds_field<&BridgeRecord::forward_delay>, true},
    {"max age", 5, seconds_field<&BridgeRecord::max_age>, true},
};

// "lan_hwaddr" for br0 or a bridge without its own "<name>_hwaddr".
void set_bridge_mac(const std::string &name) {
  const char *own = nvram_nget("%s_hwaddr", name.c_str());
  const char *key = (name == "br0" || !*own) ? "lan_hwaddr" : nullptr;
  const char *mac = key ? nvram_safe_get(key) : own;
  if (!*mac) return;
  if (sv_valid_hwaddr(mac))
    set_hwaddr(name.c_str(), mac);
  else
    orvane_loginfo(kTag, "%s: %s_hwaddr is not a MAC address, ignored", name.c_str(),
                   key ? "lan" : name.c_str());
}

void build_bridge(const BridgeRecord &r) {
  const char *name = r.name.c_str();
  if (r.priority && r.mtu)
    nvram_set_if_changed((r.name + "_mtu").c_str(), std::to_string(*r.mtu).c_str());
  if (br_add_bridge(name) != 0) return;  // logged by the platform
  br_set_stp_state(name, r.stp ? 1 : 0);
  br_set_bridge_max_age(name, r.max_age);
  br_set_bridge_forward_delay(name, r.forward_delay);
  if (r.priority) br_set_bridge_prio(name, *r.priority);
  set_bridge_mac(r.name);
  eval_va("ifconfig", name, "up");
}

}  // namespace

std::vector<BridgeRecord> bridge_records(const ConfigView &config, Rendered &out) {
  return parse_records(config.get("bridges"), " ", kDelims, kBridgeFields, "bridges", out);
}

std::vector<std::string> bridge_names(const ConfigView &config, Rendered &out) {
  std::vector<std::string> names;
  for (const BridgeRecord &r : parse_records(config.get("bridges"), " ", kDelims, kNameFields,
                                             "bridges", out))
    names.push_back(r.name);
  return names;
}

void start_bridging() {
  Rendered out;
  for (const BridgeRecord &r : bridge_records(store_view(), out)) build_bridge(r);
  log_skips(kTag, out);
  start_set_routes();
}

void stop_bridging() {
  Rendered out;
  for (const std::string &name : bridge_names(store_view(), out)) {
    if (!isbridge(name.c_str())) continue;
    eval_va("ifconfig", name, "down");
    br_del_bridge(name.c_str());
  }
  log_skips(kTag, out);
}
