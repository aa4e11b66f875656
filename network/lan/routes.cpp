// The router's own routing configuration, applied on every LAN and WAN
// start: default routes of the LAN and WAN, the user's static routes
// ("static_route"), the user's policy rules ("pbr_rule", the previous list in
// /tmp/pbr_old removed first) and the routes a DHCP server sent, which the
// DHCP client hook leaves in /tmp/tvrouting and /tmp/udhcpstaticroutes as
// "DEST/PREFIX GATEWAY" lines.  Every command runs as an argument vector of
// "ip" and every field is checked first: route files and leases come from
// the network.
#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/lan/lan.h"

namespace {

const char kDelims[] = "><:,";

void run_logged(const std::vector<std::string> &argv) {
  orvane_debug(0, "%s\n", join(argv).c_str());
  eval_argv(argv);
}

// A plain word for a keyword's value: letters, digits and "._/-", not
// starting with '-' (so it can never be read as an option).
bool plain_word(const char *s) {
  if (!s || !*s || *s == '-' || strlen(s) > 64) return false;
  for (; *s; ++s)
    if (!isalnum(static_cast<unsigned char>(*s)) && !strchr("._/-", *s)) return false;
  return true;
}

bool valid_prefix_or_addr(const char *s) {
  return sv_valid_ipaddr(s) || sv_valid_cidr(s) || !strcmp(s, "all");
}

void replace_default(const char *gateway) {
  run_logged({"route", "del", "default"});
  run_logged({"route", "add", "default", "gw", gateway});
}

bool field(char (&buffer)[512], const char *record, int index) {
  return getentrybyidx_d(buffer, record, index, kDelims) != nullptr;
}

unsigned long hex_flags(const char *text) {
  char *end = nullptr;
  unsigned long flags = strtoul(text, &end, 16);
  return (end && *end == 0) ? flags : 0;
}

// The "via" gateway of a route record, or the default route: a valid
// address, "0.0.0.0" for none.
bool acceptable_gateway(const char *value) {
  return *value && (!strcmp(value, "0.0.0.0") || sv_valid_ipaddr(value));
}

void apply_route_file(const char *path) {
  if (!f_exists(path)) return;
  const std::string text = file_to_string(path);
  std::string destination, gateway;
  for (std::string_view line : split_fields(text, '\n')) {
    if (line.empty()) continue;
    if (!parse_route_line(std::string(line), destination, gateway)) {
      orvane_loginfo("set_routes", "%s: ignoring a line that is not a route", path);
      continue;
    }
    run_logged({"ip", "route", "add", destination, "via", gateway});
  }
}

void apply_gateways() {
  const char *lan_gw = nvram_safe_get("lan_gateway");
  if (strcmp(lan_gw, "0.0.0.0") && *lan_gw) {
    if (sv_valid_ipaddr(lan_gw))
      replace_default(lan_gw);
    else
      orvane_loginfo("set_routes", "lan_gateway is not an address, ignored");
  }
  const char *key = nvram_match("wan_proto", "pptp")   ? "pptp_get_ip"
                    : nvram_match("wan_proto", "l2tp") ? "l2tp_get_ip"
                                                       : "wan_gateway";
  const char *wan_gw = nvram_safe_get(key);
  if (strcmp(wan_gw, "0.0.0.0") && *wan_gw && nvram_invmatch("wan_proto", "disabled")) {
    if (sv_valid_ipaddr(wan_gw))
      replace_default(wan_gw);
    else
      orvane_loginfo("set_routes", "%s is not an address, ignored", key);
  }
}

void apply_static_routes() {
  for (const std::string &record : split_words(nvram_safe_get("static_route"))) {
    StaticRoute route;
    if (!parse_static_route(record.substr(0, 511).c_str(), route)) continue;
    if (!route.default_gw.empty()) replace_default(route.default_gw.c_str());
    if (!route.argv.empty()) run_logged(route.argv);
  }
}

}  // namespace

bool parse_static_route(const char *record, StaticRoute &out) {
  out = StaticRoute();
  char dest[512], mask[512], gw[512], metric[512], ifname[512], flags_text[512];
  if (!field(dest, record, 0) || !field(mask, record, 1) || !field(gw, record, 2) ||
      !field(metric, record, 3) || !field(ifname, record, 4))
    return false;
  bool ok = sv_valid_ipaddr(dest) && sv_valid_netmask(mask) && acceptable_gateway(gw) &&
            sv_valid_uint(metric) && (!strcmp(ifname, "any") || sv_valid_ifname(ifname));
  if (!ok) {
    orvane_loginfo("set_routes", "static route with an invalid field skipped");
    return false;
  }
  unsigned long flags = field(flags_text, record, 6) ? hex_flags(flags_text) : 0;
  if (!strcmp(dest, "0.0.0.0")) {
    if (!strcmp(gw, "0.0.0.0")) return false;
    if (!(flags & 0x4)) out.default_gw = gw;
  }
  std::vector<std::string> argv = {"ip", "route", "add", "to",
                                   std::string(dest) + "/" + std::to_string(getmask(mask))};
  if (strcmp(gw, "0.0.0.0")) argv.insert(argv.end(), {"via", gw});
  if (strcmp(ifname, "any")) argv.insert(argv.end(), {"dev", ifname});
  if (strcmp(metric, "0")) argv.insert(argv.end(), {"metric", metric});
  static const struct {
    unsigned long bit;
    int index;
    const char *word;
  } options[] = {{0x1, 7, "src"}, {0x2, 8, "scope"}, {0x4, 9, "table"},
                 {0x8, 10, "mtu"}, {0x10, 11, "advmss"}};
  for (const auto &option : options) {
    char value[512];
    if (!(flags & option.bit) || !field(value, record, option.index)) continue;
    bool good = option.bit == 0x1 ? sv_valid_ipaddr(value)
                : option.bit == 0x2 ? plain_word(value)
                                    : (sv_valid_uint(value) || (option.bit == 0x4 && plain_word(value)));
    if (!good) {
      orvane_loginfo("set_routes", "static route with an invalid %s skipped", option.word);
      out = StaticRoute();
      return false;
    }
    argv.insert(argv.end(), {option.word, value});
  }
  out.argv = argv;
  return true;
}

std::vector<std::string> policy_rule_options(const char *record) {
  char flags_text[512];
  std::vector<std::string> words;
  if (!record || !getentrybyidx_d(flags_text, record, 0, kDelims)) return words;
  unsigned long flags = hex_flags(flags_text);
  if (flags & 0x1) words.push_back("not");
  // In the order the options are written; "oif" comes after "iif".
  static const struct {
    unsigned long bit;
    int index;
    const char *word;
    int kind;  // 0 prefix, 1 number, 2 word, 3 interface, 4 address, 5 port range
  } options[] = {{0x2, 1, "from", 0},   {0x4, 2, "to", 0},       {0x8, 3, "priority", 1},
                 {0x10, 4, "tos", 2},   {0x20, 5, "fwmark", 2},  {0x40, 6, "realms", 2},
                 {0x80, 7, "table", 2}, {0x100, 8, "suppress_prefixlength", 1},
                 {0x200, 9, "iif", 3},  {0x8000, 15, "oif", 3},  {0x400, 10, "nat", 4},
                 {0x800, 11, "type", 2}, {0x1000, 12, "ipproto", 2}, {0x2000, 13, "sport", 5},
                 {0x4000, 14, "dport", 5}};
  for (const auto &option : options) {
    char value[512];
    if (!(flags & option.bit) || !getentrybyidx_d(value, record, option.index, kDelims)) continue;
    bool good = option.kind == 0   ? valid_prefix_or_addr(value)
                : option.kind == 1 ? sv_valid_uint(value)
                : option.kind == 3 ? sv_valid_ifname(value)
                : option.kind == 4 ? sv_valid_ipaddr(value)
                : option.kind == 5 ? (sv_valid_port(value) || sv_valid_portrange(value))
                                   : plain_word(value);
    if (!good) {
      orvane_loginfo("set_routes", "policy rule with an invalid %s skipped", option.word);
      return {};
    }
    words.insert(words.end(), {option.word, value});
  }
  return words;
}

void apply_policy_rules(const char *action, const char *list) {
  if (!action || !list) return;
  for (const std::string &record : split_words(list, " \t\r\n")) {
    std::vector<std::string> options = policy_rule_options(record.substr(0, 511).c_str());
    if (options.empty()) continue;
    std::vector<std::string> argv = {"ip", "rule", "del"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!strcmp(action, "add")) run_logged(argv);
    argv[2] = action;
    run_logged(argv);
  }
}

bool parse_route_line(const std::string &line, std::string &destination, std::string &gateway) {
  const std::vector<std::string> words = split_words(line, " \t\n\v\f\r");
  if (words.size() != 2) return false;
  const std::string &dest = words[0], &gw = words[1];
  if (!sv_valid_cidr(dest) || !sv_valid_ipaddr(gw)) return false;
  size_t slash = dest.find('/');
  int prefix = atoi(dest.c_str() + slash + 1);
  in_addr addr{};
  if (inet_pton(AF_INET, dest.substr(0, slash).c_str(), &addr) != 1) return false;
  uint32_t host = ntohl(addr.s_addr);
  uint32_t mask = prefix == 0 ? 0 : 0xffffffffu << (32 - prefix);
  if (host & ~mask) return false;
  destination = dest;
  gateway = gw;
  return true;
}

void start_set_routes() {
  apply_gateways();
  apply_static_routes();
  if (f_exists("/tmp/pbr_old")) {
    std::string old = file_to_string("/tmp/pbr_old");
    apply_policy_rules("del", old.c_str());
    unlink("/tmp/pbr_old");
  }
  apply_policy_rules("add", nvram_safe_get("pbr_rule"));
  apply_route_file("/tmp/tvrouting");
  apply_route_file("/tmp/udhcpstaticroutes");
}

void set_routes() { start_set_routes(); }
