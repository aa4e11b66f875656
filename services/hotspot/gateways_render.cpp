// The files of the splash page (nodogsplash) and of the gateway (wifidog),
// rendered from the configuration.  Both daemons read one option a line, so
// a value goes in only when it stays on its line; the splash page's numbers
// and ports, which have defaults, take their default when they are not
// numbers.  The administrator's own rule sets ("wd_config") stand as they
// are.
#include <string>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "services/hotspot/hotspot.h"
#include "services/hotspot/hotspot_internal.h"

using namespace hotspot;

namespace {

// A linear scan of the table, comparing the key's characters and not its pointer. A null value is
// resolved here on each call, so the interface default follows the current "lan_ifname". A key
// that is not in the table gives an empty string.
std::string splash_default(const ConfigView &config, const char *key) {
  for (const SplashDefault &d : splash_defaults())
    if (std::string_view(d.key) == key) return d.value ? d.value : config.get("lan_ifname");
  return "";
}

// The stored value of a splash key, or its default when unset.
std::string splash_value(const ConfigView &config, const char *key) {
  // The choice hangs on exists() and not on the content: the text of an existing key comes back as
  // it stands, even when it is empty or malformed, so checking it is left to the callers.
  return config.exists(key) ? config.get(key) : splash_default(config, key);
}

// A number of the splash page: its value when valid, else its default.
std::string splash_number(const ConfigView &config, const char *key, bool port, Rendered &out) {
  // For an unset key, value is already the table's default, which passes the check and returns
  // without a skip. Only a stored value can fail: "abc" in ND_MaxClients is reported as
  // "ND_MaxClients is not a number, using 250", and "250" is returned. The message shows the
  // default and not the rejected text.
  std::string value = splash_value(config, key);
  if (port ? sv_valid_port(value) : sv_valid_uint(value)) return value;
  std::string def = splash_default(config, key);
  out.skip(std::string(key) + " is not " + (port ? "a port" : "a number") + ", using " + def);
  return def;
}

// The value comes from the caller, since it may be a default or put together from two keys; key
// serves only to name the setting in a skip.
void tab_option(Rendered &out, const char *name, const char *key, std::string_view value) {
  option(out, name, key, value, '\t');
}

// Leaves the block open so that the caller can add rules of its own; each call needs a matching
// "}" line after it.
void rule_set(Rendered &out, const char *name, std::initializer_list<const char *> rules) {
  out.line(std::string("FirewallRuleSet ") + name + " {");
  for (const char *rule : rules) out.line(std::string("\tFirewallRule ") + rule);
}

// wifidog's rule sets when the administrator has none of his own.
const char kWifidogRuleSets[] =
    "FirewallRuleSet validating-users {\n"
    "FirewallRule allow to 0.0.0.0/0\n"
    "}\n"
    "FirewallRuleSet known-users {\n"
    "FirewallRule allow to 0.0.0.0/0\n"
    "}\n"
    "FirewallRuleSet unknown-users {\n"
    "FirewallRule allow udp port 53\n"
    "FirewallRule allow tcp port 53\n"
    "FirewallRule allow udp port 67\n"
    "FirewallRule allow tcp port 67\n"
    "}\n"
    "FirewallRuleSet locked-users {\n"
    "FirewallRule block to 0.0.0.0/0\n"
    "}\n";

void wd_option(Rendered &out, const ConfigView &config, const char *name, const char *key) {
  option(out, name, key, config.get(key));
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<SplashDefault> &splash_defaults() {
  static const std::vector<SplashDefault> defaults = {
      {"ND_ifname", nullptr},          {"ND_GatewayAddr", "0.0.0.0"},
      {"ND_StatusPage", "status.html"}, {"ND_SplashPage", "splash.html"},
      {"ND_GatewayPort", "2050"},      {"ND_MaxClients", "250"},
      {"ND_PreAuthIdleTimeout", "30"}, {"ND_LoginTimeout", "120"},
      {"ND_CheckInterval", "600"},     {"ND_dl", "0"},
      {"ND_ul", "0"},
  };
  return defaults;
}

Rendered render_nodogsplash_conf(const ConfigView &config) {
  Rendered out;
  out.line("#");
  // Unset, this is the value of "lan_ifname", which has to pass the same name check as a stored
  // one.
  std::string ifname = splash_value(config, "ND_ifname");
  if (sv_valid_ifname(ifname))
    out.line("GatewayInterface\t" + ifname);
  else
    out.skip("ND_ifname is not an interface name: no GatewayInterface line");

  rule_set(out, "authenticated-users", {"allow all"});
  out.line("}");
  rule_set(out, "preauthenticated-users", {"allow udp port 53", "allow tcp port 53"});
  // These rules land in the preauthenticated set, still open from rule_set, so clients reach the
  // ports before they log in. Each port gives a tcp and a udp line: "443 8080" adds four rules. A
  // bad word drops only itself.
  for (const std::string &port : split_words(config.get("ND_ExcludePorts"))) {
    if (port.empty()) continue;
    if (!sv_valid_port(port)) {
      out.skip("ND_ExcludePorts: a word that is not a port left out");
      continue;
    }
    out.line("\tFirewallRule allow tcp port " + port);
    out.line("\tFirewallRule allow udp port " + port);
  }
  out.line("}");
  // A fixed list: the ports of ND_ExcludePorts are not added to this set.
  rule_set(out, "users-to-router",
           {"allow udp port 53", "allow tcp port 53", "allow udp port 67", "allow tcp port 22",
            "allow tcp port 80", "allow tcp port 443"});
  out.line("}");

  tab_option(out, "GatewayName", "ND_GatewayName", config.get("ND_GatewayName"));
  std::string address = splash_value(config, "ND_GatewayAddr");
  if (address != "0.0.0.0") {
    if (Ipv4::parse(address))
      out.line("GatewayAddress\t" + address);
    else
      out.skip("ND_GatewayAddr is not an address: no GatewayAddress line");
  }
  std::string range = config.get("ND_GatewayIPRange"), mask = config.get("ND_GatewayIPRange_mask");
  if (!range.empty() && range != "0.0.0.0" && !mask.empty())
    tab_option(out, "GatewayIPRange", "ND_GatewayIPRange", range + "/" + mask);
  tab_option(out, "WebRoot", "ND_DocumentRoot", config.get("ND_DocumentRoot"));
  tab_option(out, "StatusPage", "ND_StatusPage", splash_value(config, "ND_StatusPage"));
  tab_option(out, "SplashPage", "ND_SplashPage", splash_value(config, "ND_SplashPage"));
  // A stored home page has no effect on the file until ND_ForcedRedirect is "1".
  if (!config.empty("ND_HomePage") && config.match("ND_ForcedRedirect", "1"))
    tab_option(out, "RedirectURL", "ND_HomePage", config.get("ND_HomePage"));

  // The numeric options from here on are always written, since splash_number returns a default
  // where the stored text fails.
  out.line("GatewayPort\t" + splash_number(config, "ND_GatewayPort", true, out));
  out.line("MaxClients\t" + splash_number(config, "ND_MaxClients", false, out));
  out.line("PreAuthIdleTimeout\t" + splash_number(config, "ND_PreAuthIdleTimeout", false, out));
  // The key's name differs from the option's: ND_LoginTimeout sets the idle timeout of
  // authenticated clients.
  out.line("AuthIdleTimeout\t" + splash_number(config, "ND_LoginTimeout", false, out));
  out.line("CheckInterval\t" + splash_number(config, "ND_CheckInterval", false, out));
  out.line("TrafficControl yes");
  out.line("DownloadLimit\t" + splash_number(config, "ND_dl", false, out));
  out.line("UploadLimit\t" + splash_number(config, "ND_ul", false, out));
  if (!config.empty("ND_MACWhiteList"))
    tab_option(out, "AllowedMACList", "ND_MACWhiteList", config.get("ND_MACWhiteList"));
  return out;
}

Rendered render_wifidog_conf(const ConfigView &config, const WifidogFacts &facts) {
  Rendered out;
  // The key is chosen rather than the value, so that a skip names the setting the text really came
  // from.
  const char *id_key = config.empty("wd_gwid") ? "router_name" : "wd_gwid";
  wd_option(out, config, "GatewayID", id_key);
  // With the WAN disabled the interface is the administrator's choice; otherwise it comes from the
  // facts and has no key, so a description takes the key's place in a skip message.
  if (config.match("wan_proto", "disabled"))
    wd_option(out, config, "ExternalInterface", "wd_extiface");
  else
    option(out, "ExternalInterface", "the WAN interface", facts.wan_face);
  wd_option(out, config, "GatewayInterface", "wd_iface");
  wd_option(out, config, "GatewayPort", "wd_gwport");
  wd_option(out, config, "HTTPDMaxConn", "wd_httpdcon");
  wd_option(out, config, "HTTPDName", "wd_httpdname");
  wd_option(out, config, "CheckInterval", "wd_interval");
  wd_option(out, config, "ClientTimeout", "wd_timeout");
  wd_option(out, config, "TrustedMACList", "wd_maclist");
  if (!config.empty("wd_messagefile")) wd_option(out, config, "HtmlMessageFile", "wd_messagefile");

  // Lines from here to the closing brace belong to the AuthServer block; an option moved across
  // either brace changes its scope.
  out.line("AuthServer {");
  wd_option(out, config, "Hostname", "wd_hostname");
  out.line(std::string("SSLAvailable ") + (config.on("wd_sslavailable") ? "yes" : "no"));
  wd_option(out, config, "SSLPort", "wd_sslport");
  wd_option(out, config, "HTTPPort", "wd_httpport");
  // The realm and the credentials are written only with wd_auth on, so stored ones stay out of the
  // file while it is off.
  if (config.on("wd_auth")) {
    if (!config.empty("wd_realm")) wd_option(out, config, "HTTPDRealm", "wd_realm");
    wd_option(out, config, "HTTPDUserName", "wd_username");
    wd_option(out, config, "HTTPDPassword", "wd_password");
  }
  wd_option(out, config, "Path", "wd_path");
  // The block has to close before the rule sets, which are appended to the text directly, without
  // the one-line check. A non-empty "wd_config" replaces all the built-in sets and does not add to
  // them.
  out.line("}");
  // The administrator's own rule sets, as they stand.
  out.text += config.empty("wd_config") ? kWifidogRuleSets : config.get("wd_config");
  return out;
}
