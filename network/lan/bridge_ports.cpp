// Bridge ports: "bridgesif" puts interfaces into bridges with per-port
// settings (priority, hairpin mode, spanning tree, path cost).  The LAN
// start, the bonds, the switch VLANs and the hotplug of station interfaces
// all join a port to its bridge through add_bridge_port, so a port gets the
// same treatment whoever adds it.
#include <cstdio>
#include <cstring>

#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/text/record.h"
#include "network/common/lanquery.h"
#include "network/lan/bridges.h"
#include "network/lan/switching_internal.h"

namespace {

const char kTag[] = "bridgesif";
const char kDelims[] = ">:";

template <std::optional<int> PortSettings::*M, long Low, long High>
bool setting_field(std::string_view s, BridgePortRecord &r) {
  if (s.empty()) return true;  // an empty field sets nothing
  long n;
  if (!parse_int_in(s, Low, High, &n)) return false;
  r.settings.*M = static_cast<int>(n);
  return true;
}

const Field<BridgePortRecord> kPortNameFields[] = {
    {"bridge", 0, ifname_field<&BridgePortRecord::bridge>},
    {"interface", 1, ifname_field<&BridgePortRecord::ifname>},
};
const Field<BridgePortRecord> kPortFields[] = {
    {"bridge", 0, ifname_field<&BridgePortRecord::bridge>},
    {"interface", 1, ifname_field<&BridgePortRecord::ifname>},
    {"priority", 2, setting_field<&PortSettings::priority, 0, 65535>, true},
    {"hairpin", 3, setting_field<&PortSettings::hairpin, 0, 1>, true},
    {"spanning tree", 4, setting_field<&PortSettings::stp, 0, 1>, true},
    {"path cost", 5, setting_field<&PortSettings::path_cost, 0, 65535>, true},
};

// Bridges whose name begins with "EOP" belong to the tunnel service, which
// adds their ports itself.
bool tunnel_bridge(const std::string &bridge) { return bridge.compare(0, 3, "EOP") == 0; }

}  // namespace

std::vector<BridgePortRecord> bridge_port_records(const ConfigView &config, Rendered &out) {
  return parse_records(config.get("bridgesif"), " ", kDelims, kPortFields, "bridgesif", out);
}

std::vector<BridgePortRecord> bridge_port_names(const ConfigView &config, Rendered &out) {
  return parse_records(config.get("bridgesif"), " ", kDelims, kPortNameFields, "bridgesif", out);
}

std::string command_text(const Command &command) { return join(command, " "); }

void apply_port_settings(const char *bridge, const char *port, const PortSettings &s) {
  if (s.priority) br_set_port_prio(bridge, port, *s.priority);
  if (s.hairpin) br_set_port_hairpin(bridge, port, *s.hairpin);
  if (s.stp) br_set_port_stp(bridge, port, *s.stp);
  if (s.path_cost) br_set_path_cost(bridge, port, *s.path_cost);
}

int add_bridge_port(const char *bridge, const char *port, const PortSettings &settings) {
  if (br_add_interface(bridge, port) != 0) return -1;
  apply_port_settings(bridge, port, settings);
  return 0;
}

char *bridge_of_interface(const char *interface, char *buffer) {
  if (!interface || !buffer) return nullptr;
  Rendered ignored;  // bad records are reported by the services that walk the list
  for (const BridgePortRecord &r : bridge_port_names(store_view(), ignored)) {
    if (r.ifname != interface) continue;
    orvane_snprintf(buffer, 256, "%s", r.bridge.c_str());
    return buffer;
  }
  return nullptr;
}

void start_bridgesif() {
  br_set_stp_state("br0", getBridgeSTP("br0"));
  Rendered out;
  for (const BridgePortRecord &r : bridge_port_records(store_view(), out)) {
    if (tunnel_bridge(r.bridge)) continue;
    add_bridge_port(r.bridge.c_str(), r.ifname.c_str(), r.settings);
  }
  log_skips(kTag, out);
}

void stop_bridgesif() {
  Rendered out;
  for (const BridgePortRecord &r : bridge_port_names(store_view(), out))
    if (ifexists(r.ifname.c_str())) br_del_interface(r.bridge.c_str(), r.ifname.c_str());
  log_skips(kTag, out);
}

int setportprio_main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "syntax: setportprio [bridge] [ifname]\n");
    return -1;
  }
  const char *bridge = argv[1], *port = argv[2];
  Rendered out;
  for (const BridgePortRecord &r : bridge_port_records(store_view(), out))
    if (r.ifname == port) apply_port_settings(bridge, port, r.settings);
  log_skips("setportprio", out);
  return 0;
}
