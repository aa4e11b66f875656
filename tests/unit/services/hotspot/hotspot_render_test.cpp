// The hotspot portals' files from the configuration: whole files against the
// golden files of tests/fixtures/hotspot for a table of configurations, then
// the choices inside them (targets, guard, DNS servers, defaults) as lines,
// hostile values, the remote key and the registration request.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "services/hotspot/hotspot.h"
#include "tests/unit/wireless/lines.h"

namespace {

// A fixture that can't be opened gives an empty string and no error of its own, so a missing or
// misnamed file shows up as a text mismatch under its name.
std::string golden(const std::string &name) {
  std::ifstream in(std::string(SRC_DIR_FOR_TESTS) + "/tests/fixtures/hotspot/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The initializers are matched by position, so they must follow the order in which HotspotService
// declares its fields. The hosts end in .invalid and the networks lie in a documentation range, so
// none of them names a real service.
HotspotService test_service() {
  return {"radius1.test.invalid", "radius2.test.invalid", "s3cret", "portal.test.invalid",
          "test.invalid", "Prefix", "reg.test.invalid", "pay.test.invalid",
          {"192.0.2.0/28", "192.0.2.16/28", "192.0.2.32/28", "192.0.2.48/28", "192.0.2.64/28"},
          {".pay.invalid", ".shop.invalid", ".test.invalid"}};
}

// Facts with a WAN that is up. Tests copy the result and change single fields, such as the WAN
// address or the MAC password, to reach the other branches. storage is off unless a case asks for
// it.
ChilliFacts facts(PortalMode mode, bool storage = false) {
  ChilliFacts f;
  f.mode = mode;
  f.storage = storage;
  f.wan_face = "eth0";
  f.wan_ipaddr = "198.51.100.7";
  f.service = test_service();
  f.macpasswd = "macpw";
  return f;
}

const TableView kGeneric = {
    {"chilli_enable", "1"},
    {"chilli_interface", "wlan0"},
    {"chilli_radius", "10.0.0.5"},
    {"chilli_backup", "10.0.0.6"},
    {"chilli_pass", "radpass"},
    {"chilli_url", "https://login.example.net/login"},
    {"fon_userlist", "alice=pw1 bob carol=p=2"},
    {"chilli_dns1", "0.0.0.0"},
    {"wan_get_dns", "198.51.100.1 198.51.100.2 198.51.100.3"},
    {"chilli_uamsecret", "uamsec"},
    {"chilli_uamanydns", "1"},
    {"chilli_uamallowed", "example.org,192.0.2.1"},
    {"chilli_uamdomain", ".example.org .example.com"},
    {"chilli_net", "10.1.0.0/24"},
    {"chilli_macauth", "1"},
    {"chilli_802.1Xauth", "1"},
    {"chilli_radiusnasid", "nas1"},
    {"chilli_additional", "coaport 3799\r\nlocationname Lobby\r\n"},
    {"log_enable", "1"},
    {"log_level", "2"},
    {"wan_proto", "dhcp"},
};

// The base for the hotspot service mode. It has no chilli_interface, so cases that need the two
// interfaces to differ add one.
const TableView kHotspot = {
    {"hotss_enable", "1"},
    {"chilli_enable", "1"},
    {"hotss_interface", "wlan0"},
    {"hotss_operatorid", "op1"},
    {"hotss_locationid", "loc7"},
    {"hotss_net", "10.9.0.0/24"},
    {"wan_dns", "203.0.113.9"},
    {"hotss_customsplash", "1"},
    {"hotss_uamenable", "1"},
    {"hotss_uamallowed", "www.example.org"},
    {"hotss_uamdomain", ".example.org .example.net"},
};

// Takes the table by value: the shared constant passed in stays as it was, and the caller gets a
// changed copy.
TableView with(TableView config, std::initializer_list<std::pair<std::string, std::string>> keys) {
  for (const auto &[k, v] : keys) config.set(k, v);
  return config;
}

TEST(HotspotGolden, WholeFiles) {
  ChilliFacts no_secret = facts(PortalMode::hotspot);
  no_secret.service.secret = "";
  // The two interface keys differ here, so the hook scripts show which of them the hotspot mode
  // reads. The disabled WAN protocol and log level 1 also take the scripts down other branches
  // than the generic case does.
  TableView bridge_hotspot = with(kHotspot, {{"hotss_interface", "br0"},
                                             {"chilli_interface", "wlan0"},
                                             {"wan_proto", "disabled"},
                                             {"log_enable", "1"},
                                             {"log_level", "1"}});
  // Page names, port, client limit and check interval all differ from the defaults tested in the
  // Nodogsplash case further down, so a default written in place of a stored value breaks the
  // comparison.
  const TableView splash = {
      {"ND_enable", "1"},
      {"ND_ifname", "wlan0"},
      {"ND_ExcludePorts", "8080 8443"},
      {"ND_GatewayName", "Lobby"},
      {"ND_GatewayAddr", "192.168.1.1"},
      {"ND_GatewayIPRange", "192.168.1.0"},
      {"ND_GatewayIPRange_mask", "24"},
      {"ND_DocumentRoot", "/www/splash"},
      {"ND_StatusPage", "state.html"},
      {"ND_SplashPage", "welcome.html"},
      {"ND_HomePage", "https://example.org/"},
      {"ND_ForcedRedirect", "1"},
      {"ND_GatewayPort", "2060"},
      {"ND_MaxClients", "40"},
      {"ND_PreAuthIdleTimeout", "10"},
      {"ND_LoginTimeout", "90"},
      {"ND_CheckInterval", "300"},
      {"ND_dl", "2048"},
      {"ND_ul", "512"},
      {"ND_MACWhiteList", "00:11:22:33:44:55 00:11:22:33:44:66"},
  };
  const TableView wifidog = {
      {"wd_enable", "1"},          {"wd_gwid", "cafe-gw"},       {"router_name", "router"},
      {"wd_extiface", "vlan2"},    {"wd_iface", "br0"},           {"wd_gwport", "2060"},
      {"wd_httpdcon", "10"},       {"wd_httpdname", "WiFiDog"},   {"wd_interval", "60"},
      {"wd_timeout", "5"},         {"wd_maclist", "00:11:22:33:44:55"},
      {"wd_messagefile", "/www/message.html"},                    {"wd_hostname", "auth.example.net"},
      {"wd_sslavailable", "1"},    {"wd_sslport", "443"},         {"wd_httpport", "80"},
      {"wd_auth", "1"},            {"wd_realm", "Cafe"},          {"wd_username", "gwuser"},
      {"wd_password", "gwpass"},   {"wd_path", "/wifidog/"},      {"wan_proto", "dhcp"},
  };
  // The texts are rendered while the table is built, before the loop starts, so the tables and
  // facts used by the rows must be complete by then. skips is just a number: which value was left
  // out is seen in the joined list printed on failure.
  const struct {
    const char *file;
    Rendered rendered;
    size_t skips;
  } cases[] = {
      {"chilli-generic.conf", render_chilli_conf(kGeneric, facts(PortalMode::generic, true)), 0},
      {"hotss-service.conf", render_hotss_conf(kHotspot, facts(PortalMode::hotspot, true)), 0},
      // The operator's own portal over HTTP, login on the splash page, no
      // secret built in, the router's own DNS server.
      {"hotss-custom-portal.conf",
       render_hotss_conf(with(kHotspot, {{"hotss_customuam", "my.portal.example"},
                                         {"hotss_customuamproto", "http"},
                                         {"hotss_loginonsplash", "1"},
                                         {"hotss_net", ""},
                                         {"hotss_uamenable", "0"},
                                         {"wan_dns", ""},
                                         {"sv_localdns", "192.168.1.1"},
                                         {"altdns1", "0.0.0.0"}}),
                         no_secret),
       1},
      {"ip-up-generic.sh", render_chilli_hooks(kGeneric, facts(PortalMode::generic)).up, 0},
      {"ip-down-generic.sh", render_chilli_hooks(kGeneric, facts(PortalMode::generic)).down, 0},
      {"ip-up-hotspot-bridge.sh", render_chilli_hooks(bridge_hotspot, facts(PortalMode::hotspot)).up,
       0},
      {"ip-down-hotspot-bridge.sh",
       render_chilli_hooks(bridge_hotspot, facts(PortalMode::hotspot)).down, 0},
      {"nodogsplash-full.conf", render_nodogsplash_conf(splash), 0},
      {"wifidog-auth.conf", render_wifidog_conf(wifidog, {"eth0"}), 0},
  };
  for (const auto &c : cases) {
    // Compares every byte, so line order, spacing and the final line end count too. An intended
    // change of a renderer needs its golden file changed with it.
    EXPECT_EQ(c.rendered.text, golden(c.file)) << c.file;
    EXPECT_EQ(c.rendered.skipped.size(), c.skips) << c.file << "\n" << joined(c.rendered.skipped);
  }
}

// The lines of text that keep is true for, joined by "|".
template <typename Keep>
std::string lines_if(const std::string &text, Keep keep) {
  // getline removes the line ends and also returns a last line that has none. When no line is kept
  // the result is empty, so an expected "" in the tables below means that no such line may exist.
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (keep(line)) out += (out.empty() ? "" : "|") + line;
  return out;
}
// Those that start with prefix.
std::string lines_with(const std::string &text, const std::string &prefix) {
  return lines_if(text, [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
}

TEST(ChilliHooks, TargetsGuardAndTranslation) {
  // How the rows differ: with logging off, level 2 has no effect and the guard drops with plain
  // DROP. At level 1 only the drop target changes to logdrop, while the accept stays ACCEPT. With
  // wan_proto disabled the translation is MASQUERADE, which needs no address. In the "WAN down"
  // row neither a guard nor a translation is expected, and one skip is reported.
  const struct {
    const char *name;
    TableView config;
    PortalMode mode;
    const char *wan_ipaddr;
    // The kept lines in the order of the script, joined by "|". $DEV, $NET and $MASK are literal
    // text here: the shell fills them in when the hook runs, not the renderer.
    const char *up;  // the insertions but the tunnel's FORWARD accepts
    size_t skips;
  } cases[] = {
      {"logging off", {{"log_enable", "0"}, {"log_level", "2"}, {"chilli_interface", "wlan0"},
                       {"wan_proto", "disabled"}}, PortalMode::generic, "198.51.100.7",
       "iptables -I INPUT -i $DEV -j ACCEPT|"
       "iptables -t filter -I INPUT -i wlan0 ! -s $NET/$MASK -j DROP|"
       "iptables -t nat -I POSTROUTING -s $NET/$MASK -j MASQUERADE", 0},
      {"level 1 logs drops only", {{"log_enable", "1"}, {"log_level", "1"},
                                   {"chilli_interface", "wlan0"}, {"wan_proto", "disabled"}},
       PortalMode::generic, "198.51.100.7",
       "iptables -I INPUT -i $DEV -j ACCEPT|"
       "iptables -t filter -I INPUT -i wlan0 ! -s $NET/$MASK -j logdrop|"
       "iptables -t nat -I POSTROUTING -s $NET/$MASK -j MASQUERADE", 0},
      // The hotspot service mode guards its own interface from the first
      // start on, whatever chilli_enable says yet.
      {"hotspot mode, first start", {{"hotss_enable", "1"}, {"chilli_enable", "0"},
                                     {"hotss_interface", "wlan1"}, {"chilli_interface", "wlan0"},
                                     {"wan_proto", "disabled"}},
       PortalMode::hotspot, "198.51.100.7",
       "iptables -I INPUT -i $DEV -j ACCEPT|"
       "iptables -t filter -I INPUT -i wlan1 ! -s $NET/$MASK -j DROP|"
       "iptables -t nat -I POSTROUTING -s $NET/$MASK -j MASQUERADE", 0},
      // No WAN address yet: no translation to 0.0.0.0.
      {"WAN down", {{"chilli_interface", "br0"}, {"wan_proto", "dhcp"}}, PortalMode::generic,
       "0.0.0.0", "iptables -I INPUT -i $DEV -j ACCEPT", 1},
      // An interface that is no name stays out of the shell lines.
      {"hostile interface", {{"chilli_interface", "wlan0;reboot"}, {"wan_proto", "disabled"}},
       PortalMode::generic, "198.51.100.7",
       "iptables -I INPUT -i $DEV -j ACCEPT|"
       "iptables -t nat -I POSTROUTING -s $NET/$MASK -j MASQUERADE", 1},
  };
  for (const auto &c : cases) {
    ChilliFacts f = facts(c.mode);
    f.wan_ipaddr = c.wan_ipaddr;
    ChilliHooks h = render_chilli_hooks(c.config, f);
    // Keeps the insertions and leaves out the FORWARD ones, which the table doesn't list. The
    // spaces around -I matter, since they make it match as an option of its own.
    EXPECT_EQ(lines_if(h.up.text, [](const std::string &l) {
                return l.find(" -I ") != std::string::npos && l.find("FORWARD") == std::string::npos;
              }),
              c.up)
        << c.name;
    // ip-down deletes exactly what ip-up deletes before it inserts.
    auto deletion = [](const std::string &l) { return l.find(" -D ") != std::string::npos; };
    EXPECT_EQ(lines_if(h.down.text, deletion), lines_if(h.up.text, deletion)) << c.name;
    EXPECT_EQ(h.up.skipped.size(), c.skips) << c.name << "\n" << joined(h.up.skipped);
    // Searches the whole script and not just the kept lines, so the rejected interface name may
    // not turn up in a deletion or a comment either.
    EXPECT_EQ(h.up.text.find("reboot"), std::string::npos) << c.name;
  }
}

// Each table goes through both renderers, because they choose differently. In the first row the
// generic portal takes its own server and then the local one, while the hotspot takes the learned
// server and uses neither of those two.
TEST(ChilliConf, DnsServers) {
  const struct {
    const char *name;
    TableView config;
    // All lines starting with "dns", joined by "|". The number is part of the check: an
    // alternative server without a first one stays dns2 and doesn't move up.
    const char *generic, *hotspot;
  } cases[] = {
      {"portal's own first", {{"chilli_dns1", "192.0.2.53"}, {"sv_localdns", "192.168.1.1"},
                              {"wan_get_dns", "198.51.100.1"}},
       "dns1 192.0.2.53|dns2 192.168.1.1", "dns1 198.51.100.1"},
      {"learned before static", {{"wan_get_dns", "198.51.100.1 198.51.100.2"},
                                 {"wan_dns", "203.0.113.9"}},
       "dns1 198.51.100.1|dns2 198.51.100.2", "dns1 198.51.100.1|dns2 198.51.100.2"},
      {"learned 0.0.0.0 is none", {{"wan_get_dns", "0.0.0.0"}, {"wan_dns", "203.0.113.9 203.0.113.10"}},
       "dns1 203.0.113.9|dns2 203.0.113.10", "dns1 203.0.113.9|dns2 203.0.113.10"},
      // Without a local server, the generic portal still takes the
      // alternative one; the hotspot service's takes it only after a local.
      {"alternative alone", {{"altdns1", "9.9.9.9"}}, "dns2 9.9.9.9", ""},
      {"local and alternative", {{"sv_localdns", "192.168.1.1"}, {"altdns1", "9.9.9.9"}},
       "dns1 192.168.1.1|dns2 9.9.9.9", "dns1 192.168.1.1|dns2 9.9.9.9"},
      {"a line end in a learned list", {{"wan_get_dns", "198.51.100.1\nradiusserver1"}}, "", ""},
  };
  // For the row with a line end in the learned list, both results are empty: the list is rejected
  // as a whole, and its valid first address is not saved.
  for (const auto &c : cases) {
    EXPECT_EQ(lines_with(render_chilli_conf(c.config, facts(PortalMode::generic)).text, "dns"),
              c.generic)
        << c.name;
    EXPECT_EQ(lines_with(render_hotss_conf(c.config, facts(PortalMode::hotspot)).text, "dns"),
              c.hotspot)
        << c.name;
  }
}

TEST(ChilliConf, OptionalLines) {
  // uamanydns unless explicitly 0; the MAC password of the store before the
  // built-in one, and none at all when neither is there.
  EXPECT_TRUE(has_line(render_chilli_conf(TableView{}, facts(PortalMode::generic)).text, "uamanydns"));
  // A copy without the built-in password. With chilli_macauth still set in its row, only the
  // missing password can explain the missing line.
  ChilliFacts none = facts(PortalMode::generic);
  none.macpasswd = "";
  const struct {
    TableView config;
    // Each row carries its own facts, because the result depends on the stored key and the
    // built-in password together. A stored "mine" wins over "macpw".
    ChilliFacts f;
    const char *macpasswd;
  } cases[] = {
      {{{"chilli_macauth", "1"}, {"chilli_macpasswd", "mine"}}, facts(PortalMode::generic),
       "macpasswd mine"},
      {{{"chilli_macauth", "1"}}, facts(PortalMode::generic), "macpasswd macpw"},
      {{{"chilli_macauth", "1"}}, none, ""},
      {{{"chilli_macauth", "0"}}, facts(PortalMode::generic), ""},
  };
  // An expected "" is stricter than it looks: a bare "macpasswd" without a value would also be
  // kept by the prefix and fail the row.
  for (const auto &c : cases)
    EXPECT_EQ(lines_with(render_chilli_conf(c.config, c.f).text, "macpasswd"), c.macpasswd);
  // An entry is split at its first "=", so carol=p=2 becomes user carol with password p=2. bob has
  // no "=" and gets no line.
  std::string users = render_fonusers(kGeneric).text;
  EXPECT_EQ(users, "alice:pw1\ncarol:p=2\n");
  // Removes the CR and keeps the LF, which turns text with CR LF line ends, like chilli_additional
  // in the generic base, into plain lines.
  EXPECT_EQ(without_cr("a\r\nb\r\n"), "a\nb\n");
}

// A value with a line end never adds a line of its own: its line is left
// out, with a skip that names the key and not the value.
TEST(HotspotFiles, LineEndsInValues) {
  // The word "evil" comes after the line end. Finding it in a file means that the second part of
  // the value got through, and finding it in a skip means that the value was repeated there.
  const std::string evil = "x\nradiusserver1 evil.invalid";
  const struct {
    const char *name;
    Rendered rendered;
    // What the first skip must begin with. For the user list this includes the entry number,
    // counted from 1, because the key alone wouldn't tell which entry is meant.
    const char *key;
  } cases[] = {
      {"portal URL", render_chilli_conf(with(kGeneric, {{"chilli_url", evil}}),
                                        facts(PortalMode::generic)), "chilli_url"},
      {"RADIUS secret", render_chilli_conf(with(kGeneric, {{"chilli_pass", evil}}),
                                           facts(PortalMode::generic)), "chilli_pass"},
      {"UAM domain word", render_chilli_conf(with(kGeneric, {{"chilli_uamdomain", "a.example\nevil.invalid"}}),
                                             facts(PortalMode::generic)), "chilli_uamdomain"},
      {"local user", render_fonusers(TableView{{"fon_userlist", "u=p\nradiusserver1=evil"}}),
       "fon_userlist entry 1"},
      {"operator id", render_hotss_conf(with(kHotspot, {{"hotss_operatorid", evil}}),
                                        facts(PortalMode::hotspot)), "hotss_operatorid"},
      {"customer portal", render_hotss_conf(with(kHotspot, {{"hotss_customuam", evil}}),
                                            facts(PortalMode::hotspot)), "hotss_customuam"},
      {"splash name", render_nodogsplash_conf(TableView{{"lan_ifname", "br0"}, {"ND_GatewayName", evil}}), "ND_GatewayName"},
      {"gateway password", render_wifidog_conf(TableView{{"wd_auth", "1"}, {"wd_password", evil}}, {"eth0"}),
       "wd_password"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.rendered.text.find("evil"), std::string::npos) << c.name << "\n" << c.rendered.text;
    // Ends the test on an empty list, because the next check reads its first element.
    ASSERT_FALSE(c.rendered.skipped.empty()) << c.name;
    EXPECT_EQ(c.rendered.skipped[0].rfind(c.key, 0), 0u) << c.name << ": " << c.rendered.skipped[0];
    // Some of these keys hold passwords and secrets, so a skip that repeated its value would carry
    // them into wherever the skips are shown.
    for (const std::string &s : c.rendered.skipped)
      EXPECT_EQ(s.find("evil"), std::string::npos) << c.name << ": " << s;
  }
  // The administrator's own text stands as it is.
  std::string conf =
      render_chilli_conf(with(kGeneric, {{"chilli_additional", "a\nb"}}), facts(PortalMode::generic)).text;
  // The last 20 characters: 16 for "radiusnasid nas1", one line end, and three for "a", a line end
  // and "b". The administrator's text thus comes last, keeps its own line end, and gets none added
  // after it. The 20 must change along with the expected text.
  EXPECT_EQ(conf.substr(conf.size() - 20), "radiusnasid nas1\na\nb");
}

TEST(Nodogsplash, DefaultsAndConditions) {
  // Unset keys read as their defaults; a set value that is no number takes
  // the default too, with a skip.
  Rendered d = render_nodogsplash_conf(TableView{{"lan_ifname", "br0"}, {"ND_MaxClients", "many"}});
  // Name and value are separated by a tab, and has_line compares the whole line, so a space there
  // would fail.
  for (const char *line : {"GatewayInterface\tbr0", "StatusPage\tstatus.html", "SplashPage\tsplash.html",
                           "GatewayPort\t2050", "MaxClients\t250", "PreAuthIdleTimeout\t30",
                           "AuthIdleTimeout\t120", "CheckInterval\t600", "DownloadLimit\t0",
                           "UploadLimit\t0"})
    EXPECT_TRUE(has_line(d.text, line)) << line << "\n" << d.text;
  // Exactly one: the skip for "many". The unset keys take their defaults without a report.
  EXPECT_EQ(d.skipped.size(), 1u) << joined(d.skipped);
  // Each row leaves out one thing that a line depends on: a home page without the forced redirect,
  // a range without its mask, a mask with a range of 0.0.0.0. The line must then be missing
  // altogether, not written with an empty value.
  const struct {
    const char *name;
    TableView config;
    const char *absent;
  } cases[] = {
      {"address unset", {}, "GatewayAddress"},
      {"home page without forced redirect", {{"ND_HomePage", "https://example.org/"}}, "RedirectURL"},
      {"range without mask", {{"ND_GatewayIPRange", "192.168.1.0"}}, "GatewayIPRange"},
      {"range 0.0.0.0", {{"ND_GatewayIPRange", "0.0.0.0"}, {"ND_GatewayIPRange_mask", "24"}},
       "GatewayIPRange"},
      {"no white list", {}, "AllowedMACList"},
      {"a port that is none", {{"ND_ExcludePorts", "80;x"}}, "80;x"},
  };
  // absent is searched for anywhere in the text, so the word may not appear as part of another
  // line or in a comment either.
  for (const auto &c : cases)
    EXPECT_EQ(render_nodogsplash_conf(c.config).text.find(c.absent), std::string::npos) << c.name;
}

TEST(Wifidog, IdInterfaceAndRuleSets) {
  // wd_gwid is unset, so the gateway ID falls back to router_name. With wan_proto disabled the
  // external interface is the stored vlan2, although the call passes eth0.
  Rendered r = render_wifidog_conf(TableView{{"router_name", "myrouter"}, {"wan_proto", "disabled"},
                                             {"wd_extiface", "vlan2"}, {"wd_auth", "0"},
                                             {"wd_realm", "Cafe"}, {"wd_password", "pw"},
                                             {"wd_config", "FirewallRuleSet mine {\n}\n"}},
                                   {"eth0"});
  EXPECT_TRUE(has_line(r.text, "GatewayID myrouter"));
  EXPECT_TRUE(has_line(r.text, "ExternalInterface vlan2"));
  EXPECT_TRUE(has_line(r.text, "SSLAvailable no"));
  // The realm and password are stored, yet wd_auth is 0: the switch decides, and values left over
  // from earlier use stay out of the file.
  for (const char *absent : {"HTTPDRealm", "HTTPDUserName", "HTTPDPassword", "validating-users"})
    EXPECT_EQ(r.text.find(absent), std::string::npos) << absent;
  // wd_path is unset, which leaves "Path" with a trailing space and nothing after it. The brace
  // closes the block before the administrator's rule set follows unchanged, so the rule set stands
  // outside that block.
  const std::string end = "Path \n}\nFirewallRuleSet mine {\n}\n";
  EXPECT_EQ(r.text.substr(r.text.size() - end.size()), end);
}

TEST(HotspotService, RemoteKeyAndRegistration) {
  // Digits of the MD5 digest of the first 17 characters (computed apart).
  EXPECT_EQ(hotspot_remote_key("00:11:22:33:44:55"), "862820460627");
  // A MAC address with colons has 17 characters, so the ":extra" after it must not affect the key.
  EXPECT_EQ(hotspot_remote_key("AA:BB:CC:DD:EE:FF:extra"), "465403678074");
  // A space becomes %20 and not "+", and "~" stays as it is. The accented letter is two bytes in
  // UTF-8, and each byte is encoded by itself with upper-case digits.
  EXPECT_EQ(url_encode("a b&c=d/é~"), "a%20b%26c%3Dd%2F%C3%A9~");
  // The operator ID holds "&" and "=", which would start another query parameter if written
  // plainly; encoded as %26 and %3D they stay part of the one value.
  TableView config{{"wl0_hwaddr", "00:11:22:33:44:55"},
                   {"hotss_operatorid", "op&x=1"},
                   {"hotss_locationid", "loc 7"}};
  // The colons of the MAC address turn into hyphens in the query. The key is handed in by the
  // caller and not worked out from the table, so the test passes the one expected above for the
  // same address.
  EXPECT_EQ(hotspot_registration_url(config, test_service(), "862820460627"),
            "https://reg.test.invalid/up.php?mac=00-11-22-33-44-55&operator=op%26x%3D1"
            "&location=loc%207&remotekey=862820460627");
}

}  // namespace
