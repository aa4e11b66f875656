// The pure pieces of the bridge, VLAN, bond, switch and hotplug services:
// their records parsed into typed structs and the commands or file writes
// they would make, as functions of the configuration and of facts about the
// system, for the apply steps and the tests.  Nothing here logs or changes
// anything; what a renderer left out is in its Rendered's skips.
#pragma once

#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/rendered.h"
#include "framework/platform/text/validate.h"
#include "network/lan/bridges.h"

// Field parsers the record tables share: an interface name, and a number
// from Low to High where an empty field counts as missing.
template <auto M>
bool ifname_field(std::string_view s, typename record_detail::member_of<decltype(M)>::record &r) {
  if (!sv_valid_ifname(s)) return false;
  r.*M = std::string(s);
  return true;
}
template <auto M, long Low, long High>
bool opt_int_field(std::string_view s, typename record_detail::member_of<decltype(M)>::record &r) {
  if (s.empty()) return true;
  long n;
  if (!parse_int_in(s, Low, High, &n)) return false;
  r.*M = static_cast<int>(n);
  return true;
}

// ---------------------------------------------------------------------------
// "bridges": name>stp>priority>mtu>forward delay>max age.
struct BridgeRecord {
  std::string name;
  bool stp = true;             // anything but "Off"
  std::optional<int> priority;
  std::optional<int> mtu;      // stored as "<name>_mtu" when the priority field exists too
  int forward_delay = 15, max_age = 20;
};
std::vector<BridgeRecord> bridge_records(const ConfigView &config, Rendered &out);
// The names only (for taking bridges down: the other fields do not matter).
std::vector<std::string> bridge_names(const ConfigView &config, Rendered &out);

// "bridgesif": bridge>interface>priority>hairpin>spanning tree>path cost.
struct BridgePortRecord {
  std::string bridge, ifname;
  PortSettings settings;
};
std::vector<BridgePortRecord> bridge_port_records(const ConfigView &config, Rendered &out);
// Bridge and interface only.
std::vector<BridgePortRecord> bridge_port_names(const ConfigView &config, Rendered &out);

// ---------------------------------------------------------------------------
// Programs run as argument vectors; a command's text is its words joined by
// blanks (no word holds one).
using Command = std::vector<std::string>;
std::string command_text(const Command &command);

// One VLAN interface of "vlan_tags" (parent>id>priority>type): commands that
// create it (the first failure stops them and is logged), commands that
// configure it (results ignored) and the one that brings it up.
struct VlanJob {
  std::string name;  // "<parent>.<id>"
  bool ad = false;   // 802.1ad (else 802.1Q)
  std::vector<Command> create, configure;
  Command up;
};
// The 802.1ad interfaces first, then the 802.1Q ones, in list order.
std::vector<VlanJob> plan_vlan_tags(const ConfigView &config, Rendered &out);
// What stop_vlantagging removes: the 802.1Q names, then the 802.1ad ones.
struct VlanRemoval {
  std::vector<std::string> dot1q, dot1ad;
};
VlanRemoval plan_vlan_removal(const ConfigView &config, Rendered &out);
// "ifconfig <name> 0.0.0.0 up" for a bridged interface ("<name>_bridged" not
// 0), else with its own "<name>_ipaddr" and "<name>_netmask" (up without an
// address when they are not valid, with a skip).
Command interface_up_command(const ConfigView &config, const std::string &name, Rendered &out);

// ---------------------------------------------------------------------------
// "bondings": bond>slave, and the module options.
struct BondRecord {
  std::string bond, slave;
};
struct BondPlan {
  std::vector<BondRecord> records;
  Command insmod;  // "insmod bonding miimon=1000 ... mode= max_bonds= xmit_hash_policy="
  int count = 1;   // "bonding_number"
};
BondPlan plan_bonding(const ConfigView &config, Rendered &out);

// ---------------------------------------------------------------------------
// Switch port VLANs through /proc/switch/<switch interface>/.
struct SwitchStep {
  enum Kind { Write, Note, VlanInterface } kind;
  std::string path, text;  // Write: path and value; Note: a line for standard error
  int vlan_id = 0;         // VlanInterface: create "vlan<id>" on the switch interface
  std::string note;        // Write: a line for standard error, said only when the file is there
};
std::string step_text(const SwitchStep &step);  // "write PATH VALUE", "note TEXT", "vlan ID"
// start_setup_vlans, given the switch interface and the board's port map
// (logical port 0 to 5 -> switch port).  Empty when the service does nothing.
std::vector<SwitchStep> plan_setup_vlans(const ConfigView &config, const std::string &switch_if,
                                         const int port_map[6], Rendered &out);
// The processor port (5, 7, 8; 0 when none) from "lan_ifnames" and
// "vlan0ports"/"vlan1ports"/"vlan2ports".
int processor_port(const ConfigView &config);
// The first part of start_config_vlan: reset, enable, the VLAN port lists.
std::vector<SwitchStep> plan_config_vlan(const ConfigView &config, const std::string &switch_if);

// ---------------------------------------------------------------------------
// Queue spreading: the value for receive or transmit queue k (0 to 7) with
// the given online processors (ids).  0 when processor k is not online.
unsigned long queue_mask(const std::vector<int> &online, int k);
// Parses a kernel CPU list ("0-3,5"); empty on error.
std::vector<int> parse_cpu_list(const std::string &text);
// For a four-address station interface "<radio>.sta<N>" the radio's name,
// else "".
std::string station_radio(const std::string &ifname);
