// The configuration records the firewall reads, parsed once per build
// through field tables (framework/platform/text/record.h) into structs.  A
// record with a missing or bad field is left out whole, with one line in
// skipped naming the record and the field; the renderers use only the
// structs.  Every port is decimal without a leading zero (iptables reads
// "010" as 8 and refuses "08080").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/text/record.h"

// A state field: "off" disables an entry, any other value enables it.

// forward_spec: name:state:protocol:external port:LAN address:LAN port[:source]
struct PortForward {
  std::string name;
  bool enabled = true;
  Proto proto = Proto::Tcp;
  uint16_t ext_port = 0;
  Ipv4 lan_addr;
  uint16_t lan_port = 0;
  std::string source;  // "" or an address or network, as written
};

// forward_port: name:state:protocol:first port:last port:address, where the
// address may be a host number 1-254 that completes the LAN prefix.
struct RangeForward {
  std::string name;
  bool enabled = true;
  Proto proto = Proto::Tcp;
  uint16_t first = 0, last = 0;
  std::optional<Ipv4> addr;  // a full address, or
  int host = 0;              // a host number
};

// forward_ip: name:state:public address:LAN address.  The n-th record with
// all four fields (bad ones and disabled ones counted) owns the alias
// <wan_face>:<n>.
struct OneToOne {
  std::string name;
  bool enabled = true;
  Ipv4 pub, priv;
  int alias = 0;
};

// forward_port<i> (UPnP): ext ports>address:int ports:protocol:state[,desc];
// only the first port of each range and the address's last octet are used.
struct UpnpMapping {
  int index = 0;
  PortRange ext, in;
  Ipv4 addr;
  Proto proto = Proto::Tcp;
  bool enabled = true;
};

// static_route records with the NAT flag: network and netmask.
struct NatRoute {
  Ipv4 net, mask;
};

// filter_port: protocol:first port:last port, outbound ports blocked.
struct BlockedPorts {
  Proto proto = Proto::Tcp;
  uint16_t first = 0, last = 0;
};

// bridges: name and more fields the firewall does not read.
struct ExtraBridge {
  std::string name;
};

struct FwRecords {
  std::vector<PortForward> forwards;
  std::vector<RangeForward> ranges;
  std::vector<OneToOne> one_to_one;
  std::vector<UpnpMapping> upnp;
  std::vector<NatRoute> nat_routes;
  std::vector<BlockedPorts> blocked;
  std::vector<ExtraBridge> bridges;
};

// Every record kind the firewall reads; UPnP mappings only when with_upnp.
FwRecords read_fw_records(const ConfigView &cfg, bool with_upnp, std::vector<std::string> *skipped);

// A list of protocol:first port:last port records (filter_port and the
// access restrictions' filter_dport_grp<n>); "disable" records are not read.
std::vector<BlockedPorts> read_port_list(const char *list, const char *what,
                                         std::vector<std::string> *skipped);

// A port value of a single key (http_wanport, sshd_port, ...): its decimal
// text when it is a port, else the text as stored, which the rule builder
// refuses (naming it) so that the rule is left out.
std::string port_text(const char *value);
