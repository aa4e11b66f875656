// The services the shaper knows by name: what an interface entry of
// svqos_devs may name, with its ports and protocol.  Ports are the
// well-known ones; the layer-7, peer-to-peer and telemetry entries match by
// other means and carry no ports.
#include <cstring>

#include "qos/shaper.h"

namespace {

enum { Tcp = 1, Udp, Both, L7, Dpi, P2p, Risk };

const std::vector<FilterService> kServices = {
    {"aim", 5190, 5190, Tcp},          {"applejuice", 0, 0, P2p},
    {"ares", 0, 0, P2p},               {"bearshare", 0, 0, P2p},
    {"bgp", 179, 179, Tcp},            {"bittorrent", 0, 0, P2p},
    {"dhcp", 67, 68, Udp},             {"directconnect", 0, 0, P2p},
    {"dns", 53, 53, Both},             {"edonkey", 0, 0, P2p},
    {"ftp", 20, 21, Tcp},              {"gnutella", 0, 0, P2p},
    {"h323", 1720, 1720, Tcp},         {"http", 80, 80, Tcp},
    {"https", 443, 443, Tcp},          {"imap", 143, 143, Tcp},
    {"imaps", 993, 993, Tcp},          {"ipsec-nat-t", 4500, 4500, Udp},
    {"irc", 6667, 6667, Tcp},          {"isakmp", 500, 500, Udp},
    {"kazaa", 0, 0, P2p},              {"l2tp", 1701, 1701, Udp},
    {"ldap", 389, 389, Both},          {"minecraft", 25565, 25565, Tcp},
    {"mms", 1755, 1755, Both},         {"mumble", 64738, 64738, Both},
    {"mute", 0, 0, P2p},               {"mysql", 3306, 3306, Tcp},
    {"nntp", 119, 119, Tcp},           {"ntp", 123, 123, Udp},
    {"openvpn", 1194, 1194, Both},     {"playstation", 3478, 3480, Both},
    {"pop3", 110, 110, Tcp},           {"pop3s", 995, 995, Tcp},
    {"pptp", 1723, 1723, Tcp},         {"rdp", 3389, 3389, Tcp},
    {"rtsp", 554, 554, Both},          {"sip", 5060, 5061, Both},
    {"skypetoskype", 0, 0, L7},        {"smtp", 25, 25, Tcp},
    {"snmp", 161, 162, Udp},           {"soulseek", 0, 0, P2p},
    {"ssh", 22, 22, Tcp},              {"steam", 27015, 27030, Both},
    {"submission", 587, 587, Tcp},     {"syslog", 514, 514, Udp},
    {"teamspeak", 9987, 9987, Udp},    {"telnet", 23, 23, Tcp},
    {"tftp", 69, 69, Udp},             {"vnc", 5900, 5901, Tcp},
    {"waste", 0, 0, P2p},              {"winmx", 0, 0, P2p},
    {"wireguard", 51820, 51820, Udp},  {"xbox-live", 3074, 3074, Both},
    {"xdcc", 0, 0, P2p},               {"xmpp", 5222, 5222, Tcp},
    {"windows-telemetry", 0, 0, Risk}, {"ubnt-telemetry", 0, 0, Risk},
    {"ad-telemetry", 0, 0, Risk},
};

const char *const kProtoWords[] = {"tcp", "udp", "both", "l7", "dpi", "p2p", "risk"};

}  // namespace

const std::vector<FilterService> &get_filters_list() { return kServices; }

const FilterService *find_filter_service(std::string_view name) {
  for (const FilterService &s : kServices)
    if (name == s.name) return &s;
  return nullptr;
}

const char *filter_proto_word(int proto) {
  return proto >= 1 && proto <= 7 ? kProtoWords[proto - 1] : "";
}
