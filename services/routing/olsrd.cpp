// The mesh routing daemon olsrd and its file /tmp/olsrd.conf, used only in
// the routing mode "olsr".
//
// olsrd's file can load plug-ins (shared objects run as root), so no value
// may end its line or block: the numbers are numbers, the interface records
// are read through a field table, and the announced networks hold only
// addresses, masks and white space.  What is refused is left out and
// reported; an empty value leaves its line out, so that olsrd takes its
// default rather than refusing the file.
#include <cstdio>
#include <optional>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/validate.h"
#include "network/ipv6/ipv6.h"
#include "services/routing/routing.h"
#include "services/routing/routing_internal.h"

namespace {

const char kConf[] = "/tmp/olsrd.conf";

// A decimal number, with a fraction or not ("2", "0.5").
bool olsr_number(std::string_view s) {
  size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "0" : s.substr(dot + 1);
  auto digits = [](std::string_view d) {
    return !d.empty() && d.size() <= 9 &&
           d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(whole) && digits(fraction);
}

// "<name>\t<value>" for a number under key; "" leaves the line out.
void number_line(const ConfigView &c, const char *name, const char *key, Rendered &r) {
  const char *v = c.get(key);
  if (!*v) return;
  if (olsr_number(v))
    r.line(std::string(name) + "\t" + v);
  else
    r.skip(std::string(key) + ": " + shown(v) + " is not a number, left out");
}

// "olsrd_interfaces": name>Hello interval>Hello validity>Tc interval>Tc
// validity>Mid interval>Mid validity>Hna interval>Hna validity>link quality
// multiplier.
struct OlsrInterface {
  std::string name;
  std::string value[9];
};

bool name_field(std::string_view s, OlsrInterface &r) {
  if (!sv_valid_ifname(s)) return false;
  r.name = std::string(s);
  return true;
}

template <int I>
bool value_field(std::string_view s, OlsrInterface &r) {
  if (!olsr_number(s)) return false;
  r.value[I] = std::string(s);
  return true;
}

const Field<OlsrInterface> kInterfaceFields[] = {
    {"interface", 0, name_field},
    {"HelloInterval", 1, value_field<0>},
    {"HelloValidityTime", 2, value_field<1>},
    {"TcInterval", 3, value_field<2>},
    {"TcValidityTime", 4, value_field<3>},
    {"MidInterval", 5, value_field<4>},
    {"MidValidityTime", 6, value_field<5>},
    {"HnaInterval", 7, value_field<6>},
    {"HnaValidityTime", 8, value_field<7>},
    {"LinkQualityMult", 9, value_field<8>},
};

void smart_gateway(const ConfigView &c, Rendered &r) {
  if (!c.on("olsrd_smartgw")) {
    r.line("SmartGateway no");
    return;
  }
  for (const char *l :
       {"RtTable auto", "RtTableDefault auto", "RtTableTunnel auto", "RtTablePriority auto",
        "RtTableDefaultOlsrPriority auto", "RtTableTunnelPriority auto",
        "RtTableDefaultPriority auto", "SmartGateway yes", "SmartGatewayAllowNAT yes",
        "SmartGatewayUplink \"both\"", "SmartGatewayUplinkNAT yes", "SmartGatewaySpeed 128 1024"})
    r.line(l);
}

// The plug-ins and the IPC block; the LAN network ("a.b.c.0") is left out
// of them when the LAN has no address.
void plugins(const std::string &lan_net, Rendered &r) {
  r.text +=
      "LoadPlugin \"olsrd_dyn_gw.so\"\n{\n"
      "\tPlParam \"ping\"\t\"8.8.8.8\"\n"
      "\tPlParam \"ping\"\t\"8.8.4.4\"\n"
      "\tPlParam \"ping\"\t\"141.1.1.1\"\n"
      "}\n"
      "LoadPlugin \"olsrd_httpinfo.so\"\n{\n"
      "\tPlParam \"port\"\t\"8080\"\n"
      "\tPlParam \"Host\"\t\"127.0.0.1\"\n";
  if (!lan_net.empty()) r.line("\tPlParam \"Net\"\t\"" + lan_net + " 255.255.255.0\"");
  r.text += "}\nIpcConnect\n{\n\tMaxConnections\t1\n\tHost\t127.0.0.1\n";
  if (!lan_net.empty()) r.line("\tNet\t" + lan_net + " 255.255.255.0");
  r.line("}");
}

void interfaces(const ConfigView &c, Rendered &r) {
  static const char *const kNames[] = {"HelloInterval",  "HelloValidityTime", "TcInterval",
                                       "TcValidityTime", "MidInterval",       "MidValidityTime",
                                       "HnaInterval",    "HnaValidityTime"};
  for (const OlsrInterface &i : parse_records(c.get("olsrd_interfaces"), " ",
                                              ">:", kInterfaceFields, "olsrd_interfaces", r)) {
    r.line("Interface \"" + i.name + "\"");
    r.line("{");
    for (int n = 0; n < 8; ++n) r.line(std::string("\t") + kNames[n] + "\t" + i.value[n]);
    r.line("\tLinkQualityMult\tdefault\t" + i.value[8]);
    r.line("}");
  }
  std::string_view hna = c.get("olsrd_hna");
  if (hna.empty()) return;
  if (hna.find_first_not_of("0123456789./ \t\n") != std::string_view::npos) {
    r.skip("olsrd_hna: only addresses, masks and white space may be announced, left out");
    return;
  }
  r.text.append("Hna4{\n").append(hna).append("\n}\n");
}

}  // namespace

Rendered render_olsrd_conf(const ConfigView &c) {
  Rendered r;
  if (!c.empty("olsrd_conf")) {
    r.text = c.get("olsrd_conf");
    return r;
  }
  std::optional<Ipv4> lan = Ipv4::parse(c.get("lan_ipaddr"));
  std::string lan_net;
  if (lan)
    lan_net = Ipv4::from_octets(lan->octet(0), lan->octet(1), lan->octet(2), 0).text();
  else
    r.skip("lan_ipaddr: " + shown(c.get("lan_ipaddr")) +
           " is not an address, MainIp and the LAN network are left out");
  r.text += "DebugLevel\t0\nIpVersion\t4\nAllowNoInt\tyes\n";
  number_line(c, "Pollrate", "olsrd_pollsize", r);
  number_line(c, "TcRedundancy", "olsrd_redundancy", r);
  number_line(c, "MprCoverage", "olsrd_coverage", r);
  if (lan) r.line("MainIp " + lan->text());
  smart_gateway(c, r);
  number_line(c, "LinkQualityFishEye", "olsrd_lqfisheye", r);
  number_line(c, "LinkQualityAging", "olsrd_lqaging", r);
  r.line("LinkQualityAlgorithm    \"etx_ff\"");
  r.line(std::string("UseHysteresis\t") + (c.on("olsrd_hysteresis") ? "yes" : "no"));
  if (c.match("olsrd_hysteresis", "0"))
    number_line(c, "LinkQualityLevel", "olsrd_lqlevel", r);
  else
    r.line("LinkQualityLevel\t0");
  plugins(lan_net, r);
  interfaces(c, r);
  return r;
}

void start_olsrd() {
  if (!nvram_match("wk_mode", "olsr")) return;
  stop_olsrd();
  insmod("ipip");
  // The smart gateway tunnels over IPv6.
  if (nvram_empty("olsrd_conf") && nvram_matchi("olsrd_smartgw", 1)) {
    nvram_set("ipv6_enable", "1");
    start_ipv6();
  }
  Rendered conf = render_olsrd_conf(store_view());
  log_skips("olsrd", conf);
  if (write_file_if_changed(kConf, conf.text, 0644) < 0) {
    perror(kConf);
    return;
  }
  log_eval_va("olsrd");
}

void stop_olsrd() { stop_process("olsrd", "daemon"); }
