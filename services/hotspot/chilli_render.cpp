// The captive portal's files, rendered from the configuration.
//
// chilli's configuration is one option a line; its hooks are shell scripts
// the daemon runs as root with DEV, NET and MASK in their environment.  So a
// value reaches a file only when it stays on its line (no line end or other
// control character), and a value that reaches a hook's command line only
// when it is what it stands for (an interface name, an address).  What is
// left out is reported as a skip, which names the key but never shows the
// value: several of them are secrets.
#include <cctype>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/crypt.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "services/hotspot/hotspot.h"
#include "services/hotspot/hotspot_internal.h"

using namespace hotspot;

namespace {

// ---------------------------------------------------------------------------
// The hooks.

// Accept and drop targets of the hooks: with logging on, level 2 and above
// log what is accepted, level 1 and above what is dropped.
struct Targets {
  const char *accept, *drop;
};
Targets targets(const ConfigView &config) {
  long level = config.on("log_enable") ? config.get_int("log_level", LONG_MIN, LONG_MAX, 0) : 0;
  return {level > 1 ? "logaccept" : "ACCEPT", level >= 1 ? "logdrop" : "DROP"};
}

const char *portal_interface_key(PortalMode mode) {
  return mode == PortalMode::hotspot ? "hotss_interface" : "chilli_interface";
}

// The portal's interface, when it is an interface name (it goes into shell
// lines and a path under /proc).
std::optional<std::string> portal_interface(const ConfigView &config, const ChilliFacts &facts,
                                            Rendered &out) {
  const char *key = portal_interface_key(facts.mode);
  if (sv_valid_ifname(config.get(key))) return std::string(config.get(key));
  out.skip(std::string(key) + " is not an interface name: no INPUT guard or rp_filter line");
  return std::nullopt;
}

// "iptables -t nat <op> POSTROUTING ..." for the portal's clients: masquerading
// without a WAN, else source translation to the WAN's current address.
std::optional<std::string> postrouting(const ConfigView &config, const ChilliFacts &facts,
                                       const char *op, Rendered *out) {
  if (config.match("wan_proto", "disabled"))
    return std::string("iptables -t nat ") + op + " POSTROUTING -s $NET/$MASK -j MASQUERADE";
  std::optional<Ipv4> address = Ipv4::parse(facts.wan_ipaddr);
  if (!sv_valid_ifname(facts.wan_face) || !address || address->any()) {
    if (out) out->skip("the WAN has no interface or address yet: no source translation line");
    return std::nullopt;
  }
  return std::string("iptables -t nat ") + op + " POSTROUTING -o " + facts.wan_face +
         " -s $NET/$MASK -j SNAT --to-source=" + address->text();
}

// The three accepts of the tunnel device.
void tunnel_lines(Rendered &out, const char *op, const char *accept) {
  for (const char *rule : {"INPUT -i", "FORWARD -i", "FORWARD -o"})
    out.line(std::string("iptables ") + op + " " + rule + " $DEV -j " + accept);
}

std::string guard(const char *op, const std::string &ifname, const char *drop) {
  return std::string("iptables -t filter ") + op + " INPUT -i " + ifname +
         " ! -s $NET/$MASK -j " + drop;
}

// ---------------------------------------------------------------------------
// Lines of the configuration files.

void option_of(Rendered &out, const ConfigView &config, const char *name, const char *key) {
  option(out, name, key, config.get(key));
}

// "uamdomain <word>" for each word of key.
void uam_domains(Rendered &out, const ConfigView &config, const char *key) {
  for (const std::string &word : split_words(config.get(key)))
    if (!word.empty()) option(out, "uamdomain", key, word);
}

bool valid_dns(std::string_view text) {
  std::optional<Ipv4> a = Ipv4::parse(text);
  return a && !a->any();
}

// The addresses among the first two words of key.
std::vector<std::string> first_two(const ConfigView &config, const char *key) {
  std::vector<std::string> words = split_words(config.get(key)), out;
  for (size_t i = 0; i < words.size() && i < 2; i++)
    if (valid_dns(words[i])) out.push_back(words[i]);
  return out;
}

void dns_lines(Rendered &out, const std::vector<std::string> &servers) {
  for (size_t i = 0; i < servers.size(); i++)
    out.line("dns" + std::to_string(i + 1) + " " + servers[i]);
}

// The servers the WAN learned, else the static ones; true when either had one.
bool wan_dns(Rendered &out, const ConfigView &config) {
  std::vector<std::string> servers = first_two(config, "wan_get_dns");
  if (servers.empty()) servers = first_two(config, "wan_dns");
  dns_lines(out, servers);
  return !servers.empty();
}

void hook_lines(Rendered &out, bool storage) {
  if (!storage) return;
  out.line(std::string("conup ") + kConUp);
  out.line(std::string("condown ") + kConDown);
}

}  // namespace

bool hotspot::fits_line(Rendered &out, const std::string &key, std::string_view value) {
  if (!has_control_chars(value)) return true;
  out.skip(key + " has a line end or control character: left out");
  return false;
}

void hotspot::option(Rendered &out, std::string_view name, const std::string &key,
                     std::string_view value, char separator) {
  if (fits_line(out, key, value)) out.line(std::string(name) + separator + std::string(value));
}

// ---------------------------------------------------------------------------

ChilliHooks render_chilli_hooks(const ConfigView &config, const ChilliFacts &facts) {
  ChilliHooks h;
  Targets t = targets(config);
  std::optional<std::string> ifname = portal_interface(config, facts, h.up);
  // The spoofing guard: on a portal interface of its own, nothing but the
  // portal's network may reach the router.
  bool guarded = ifname && *ifname != "br0";

  h.up.line("#!/bin/sh");
  tunnel_lines(h.up, "-D", t.accept);
  tunnel_lines(h.up, "-I", t.accept);
  if (guarded) {
    h.up.line(guard("-D", *ifname, t.drop));
    h.up.line(guard("-I", *ifname, t.drop));
  }
  if (std::optional<std::string> del = postrouting(config, facts, "-D", &h.up)) {
    h.up.line(*del);
    h.up.line(*postrouting(config, facts, "-I", nullptr));
  }
  if (ifname) h.up.line("echo 1 > /proc/sys/net/ipv4/conf/" + *ifname + "/rp_filter");

  h.down.line("#!/bin/sh");
  tunnel_lines(h.down, "-D", t.accept);
  if (guarded) h.down.line(guard("-D", *ifname, t.drop));
  if (std::optional<std::string> del = postrouting(config, facts, "-D", nullptr))
    h.down.line(*del);
  return h;
}

Rendered render_hotss_conf(const ConfigView &config, const ChilliFacts &facts) {
  const HotspotService &s = facts.service;
  Rendered out;
  hook_lines(out, facts.storage);
  out.line(std::string("ipup ") + kIpUp);
  out.line(std::string("ipdown ") + kIpDown);
  out.line("radiusserver1 " + s.radius1);
  out.line("radiusserver2 " + s.radius2);
  if (s.secret.empty())
    out.skip("no shared secret of the hotspot service is built in: radiussecret and uamsecret left out");
  else
    out.line("radiussecret " + s.secret);
  option_of(out, config, "dhcpif", "hotss_interface");
  if (!config.empty("hotss_net")) option_of(out, config, "net", "hotss_net");
  // The customer portal, the service's own unless the operator has one.
  std::string proto = config.get_or("hotss_customuamproto", "https");
  std::string host = config.get_or("hotss_customuam", s.uam_host.c_str());
  bool host_ok = fits_line(out, "hotss_customuam", host);
  std::optional<std::string> base;
  if (host_ok && fits_line(out, "hotss_customuamproto", proto)) base = proto + "://" + host;
  if (base) out.line("uamserver " + *base + "/customer/hotspotlogin.php");
  if (!wan_dns(out, config) && valid_dns(config.get("sv_localdns"))) {
    out.line(std::string("dns1 ") + config.get("sv_localdns"));
    if (valid_dns(config.get("altdns1"))) out.line(std::string("dns2 ") + config.get("altdns1"));
  }
  if (!s.secret.empty()) out.line("uamsecret " + s.secret);
  out.line("uamanydns");
  std::string op = config.get("hotss_operatorid"), loc = config.get("hotss_locationid");
  bool ids = fits_line(out, "hotss_operatorid", op) && fits_line(out, "hotss_locationid", loc);
  if (ids) out.line("radiusnasid " + op + "_" + loc);
  if (!config.on("hotss_loginonsplash") && base && ids)
    out.line("uamhomepage " + *base + "/customer/index.php?operator=" + url_encode(op) +
             "&location=" + url_encode(loc) + (config.on("hotss_customsplash") ? "&forward=1" : ""));
  out.line("coaport 3799");
  out.line("coanoipcheck");
  out.line("domain " + s.domain);
  if (config.on("hotss_uamenable")) {
    if (!config.empty("hotss_uamallowed")) option_of(out, config, "uamallowed", "hotss_uamallowed");
    uam_domains(out, config, "hotss_uamdomain");
  }
  if (host_ok) out.line("uamallowed " + s.payment_host + "," + host);
  for (const std::string &net : s.payment_networks) out.line("uamallowed " + net);
  for (const std::string &domain : s.allowed_domains) out.line("uamdomain " + domain);
  out.line("interval 300");
  return out;
}

Rendered render_chilli_conf(const ConfigView &config, const ChilliFacts &facts) {
  Rendered out;
  out.line(std::string("ipup ") + kIpUp);
  out.line(std::string("ipdown ") + kIpDown);
  option_of(out, config, "radiusserver1", "chilli_radius");
  option_of(out, config, "radiusserver2", "chilli_backup");
  option_of(out, config, "radiussecret", "chilli_pass");
  option_of(out, config, "dhcpif", "chilli_interface");
  option_of(out, config, "uamserver", "chilli_url");
  hook_lines(out, facts.storage);
  if (!config.empty("fon_userlist")) out.line(std::string("localusers ") + kLocalUsers);
  if (valid_dns(config.get("chilli_dns1"))) {
    out.line(std::string("dns1 ") + config.get("chilli_dns1"));
    if (valid_dns(config.get("sv_localdns")))
      out.line(std::string("dns2 ") + config.get("sv_localdns"));
  } else if (!wan_dns(out, config)) {
    if (valid_dns(config.get("sv_localdns")))
      out.line(std::string("dns1 ") + config.get("sv_localdns"));
    if (valid_dns(config.get("altdns1"))) out.line(std::string("dns2 ") + config.get("altdns1"));
  }
  if (!config.empty("chilli_uamsecret")) option_of(out, config, "uamsecret", "chilli_uamsecret");
  if (!config.match("chilli_uamanydns", "0")) out.line("uamanydns");
  if (!config.empty("chilli_uamallowed")) option_of(out, config, "uamallowed", "chilli_uamallowed");
  uam_domains(out, config, "chilli_uamdomain");
  if (!config.empty("chilli_net")) option_of(out, config, "net", "chilli_net");
  if (config.on("chilli_macauth")) {
    out.line("macauth");
    std::string pass = config.empty("chilli_macpasswd") ? facts.macpasswd : config.get("chilli_macpasswd");
    if (!pass.empty()) option(out, "macpasswd", "chilli_macpasswd", pass);
  }
  if (config.on("chilli_802.1Xauth")) out.line("eapolenable");
  if (!config.empty("chilli_radiusnasid")) option_of(out, config, "radiusnasid", "chilli_radiusnasid");
  // The administrator's own lines, as they stand.
  if (!config.empty("chilli_additional")) out.text += without_cr(config.get("chilli_additional"));
  return out;
}

Rendered render_fonusers(const ConfigView &config) {
  Rendered out;
  int n = 0;
  for (const std::string &word : split_words(config.get("fon_userlist"))) {
    size_t eq = word.find('=');
    if (word.empty() || eq == std::string::npos) continue;
    n++;
    if (fits_line(out, "fon_userlist entry " + std::to_string(n), word))
      out.line(word.substr(0, eq) + ":" + word.substr(eq + 1));
  }
  return out;
}

std::string without_cr(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out;
}

std::string hotspot_remote_key(std::string_view mac) {
  std::string hex = md5_hex(mac.substr(0, 17));
  unsigned digest[16];
  for (int i = 0; i < 16; i++) digest[i] = static_cast<unsigned>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  char key[13];
  for (int i = 0; i < 6; i++) std::snprintf(key + 2 * i, 3, "%02u", (digest[i] + digest[i + 1]) % 100);
  return key;
}

std::string url_encode(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string hotspot_registration_url(const ConfigView &config, const HotspotService &service,
                                     std::string_view key) {
  std::string mac = config.get("wl0_hwaddr");
  for (char &c : mac)
    if (c == ':') c = '-';
  return "https://" + service.registration_host + "/up.php?mac=" + url_encode(mac) +
         "&operator=" + url_encode(config.get("hotss_operatorid")) +
         "&location=" + url_encode(config.get("hotss_locationid")) + "&remotekey=" + url_encode(key);
}
