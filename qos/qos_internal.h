// The pieces of the traffic shaper: the configuration records, the facts
// about the running system, the renderer (a pure function of both) and the
// plan it returns.  See qos/README.md.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/record.h"
#include "qos/shaper.h"

// ---------------------------------------------------------------------------
// Records.  Each list holds entries separated by "|"; an entry with too few
// words ends the list.  An entry with a bad word is skipped with one line
// naming the list, the entry and the word, and still takes its place (a
// client's base number depends only on its position).

// svqos_svcs: "name type ports level".
struct QosService {
  std::string name, type;  // type: any of "udp", "tcp", "both", "l7", "p2p" inside
  PortRange ports;         // valid when the type has a port protocol
  int level = 0;           // one of the five levels
  bool udp() const;
  bool tcp() const;
  bool l7() const;
  bool p2p() const;
};
std::vector<QosService> parse_services(std::string_view list, std::vector<std::string> &skipped);

// svqos_pkts: "ICMP" or a TCP flag name, separated by "|".
std::vector<std::string> parse_packet_types(std::string_view list,
                                            std::vector<std::string> &skipped);

// A client of svqos_macs ("mac up down word lan level"), svqos_ips
// ("address up down lan level") or svqos_devs ("ifname up down lan level
// [service]").
struct QosClient {
  std::string id;       // MAC address, address or network, interface name
  long up = 0, down = 0, lan = 0;
  int level = 0;
  std::string service;  // svqos_devs: the service named, "" for none
};
enum class ClientKind { Mac, Ip, Dev };
// One slot per entry; a skipped entry leaves an empty slot.
std::vector<std::optional<QosClient>> parse_clients(ClientKind kind, std::string_view list,
                                                    std::vector<std::string> &skipped);

// ---------------------------------------------------------------------------
// Facts about the running system, gathered by the start before rendering.
struct QosOffers {
  bool imq = false;           // the IMQ target and its devices
  bool ifb = false;           // inbound queue devices of the kernel's ingress hook instead
  bool act_connmark = false;  // ... which can put the connection's mark on a packet
  bool layer7 = true, ipp2p = true;
  std::set<std::string> qdiscs;  // queue kinds the kernel has ("htb", "hfsc", "sfq", ...)
  MarkMatch marks = MarkMatch::U32;  // how its classifiers can match a mark
};

struct QosFacts {
  std::string wan_face;  // "" when none
  std::string wan_addr = "0.0.0.0";
  bool wan_active = false;
  std::vector<std::string> interfaces;  // every interface
  std::set<std::string> mac80211;       // those a mac80211 driver runs
  int mtu = 1500;
  QosOffers offers;
  // iptables-save -t mangle of each family before the start: the rules and
  // chains of an earlier start are found there and removed.
  std::string mangle4, mangle6;
  std::string probed;  // the device the probe left its tree on ("" none)

  bool has(const std::string &ifname) const;
};

// ---------------------------------------------------------------------------
// What a start does once the early steps are past: programs and files, in
// the order they are applied.
struct QosPlan {
  std::vector<std::string> modules;                          // loaded in order
  std::vector<std::pair<std::string, std::string>> procnet;  // under /proc/sys/net/
  std::vector<std::string> down;  // taken down before the rules, up again after
  std::string aqos_macs, aqos_ips;
  std::vector<std::string> tc;  // tc -batch lines
  std::string mangle4, mangle6;  // iptables-restore --noflush text, "" for none
  std::vector<std::string> skipped;
  bool classified = false;  // the client classification ran (its files are written)
};

// The devices the start's tree goes on, in init_qos order: the WAN device
// ("" for none), "imq0", and "imq1" on the LAN side.
struct QosDevices {
  std::string wan, imq0 = "imq0", lan;
};
QosDevices qos_devices(const ConfigView &cfg, const QosFacts &facts);
// The tree kind and leaf discipline asked for, and what the kernel has.
TreeKind tree_kind(const ConfigView &cfg, const QosOffers &offers, std::vector<std::string> &why);
std::string leaf_kind(const ConfigView &cfg, const QosOffers &offers,
                      std::vector<std::string> &why);

// setup_qos_filters and classify_clients: the tree, the filters and the
// marking chains.
QosPlan render_qos(const ConfigView &cfg, const QosFacts &facts);

// Number of client-bridge interfaces (<ifname>_mode "wet").
int count_client_bridges(const ConfigView &cfg, const std::vector<std::string> &interfaces);

// The restore text that removes the rules and chains of the shaper from a
// table dump (iptables-save -t mangle); "" when there are none.
std::string render_mangle_cleanup(const std::string &saved);
// The removal part alone, for the start's own restore: "-D <chain> <n>" of
// each of the shaper's rules in the built-in chains, highest number first.
std::vector<std::string> stale_rule_deletes(const std::string &saved);
// The shaper's chains in a table dump.
std::vector<std::string> qos_chains(const std::string &saved);
