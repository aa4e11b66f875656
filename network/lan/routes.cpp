// The router's own routing configuration, applied on every LAN and WAN
// start: default routes of the LAN and WAN, the user's static routes
// ("static_route"), the user's policy rules ("pbr_rule", the previous list in
// /tmp/pbr_old removed first) and the routes a DHCP server sent, which the
// DHCP client hook leaves in /tmp/tvrouting and /tmp/udhcpstaticroutes as
// "DEST/PREFIX GATEWAY" lines.
//
// render_routes turns the configuration and those files into commands, one a
// line; start_set_routes reads the files (only our own: /tmp is shared),
// logs what the renderer skipped and runs each line as an argument vector.
// Every field is parsed into a typed record first, so no word of a command
// can hold a blank, start an option or reach a shell.
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "framework/platform/files/trusted.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/rendered.h"
#include "framework/platform/text/validate.h"
#include "network/lan/lan.h"
#include "network/lan/lan_internal.h"

namespace {

const char kTag[] = "set_routes";
const char kDelims[] = "><:,";
const char kPbrOld[] = "/tmp/pbr_old";
const char kTvRouting[] = "/tmp/tvrouting";
const char kDhcpRoutes[] = "/tmp/udhcpstaticroutes";

// A plain word for a keyword's value: letters, digits and "._/-", not
// starting with '-' (so it can never be read as an option).
bool plain_word(std::string_view s) {
  if (s.empty() || s[0] == '-' || s.size() > 64) return false;
  for (char c : s)
    if (!isalnum(static_cast<unsigned char>(c)) && !strchr("._/-", c)) return false;
  return true;
}

bool number(std::string_view s) {
  long n;
  return parse_int_in(s, 0, INT_MAX, &n);
}

bool hex_flags(std::string_view s, unsigned long *out) {
  if (s.empty()) return *out = 0, true;  // a missing value is no flag
  if (s.size() > 8) return false;
  unsigned long v = 0;
  for (char c : s) {
    int d = isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : isxdigit(static_cast<unsigned char>(c)) ? (tolower(c) - 'a' + 10)
                                                       : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned long>(d);
  }
  *out = v;
  return true;
}

// ---------------------------------------------------------------------------
// "static_route": destination:netmask:gateway:metric:interface:name:flags:
// source:scope:table:mtu:advmss; the last five only with their flag.

struct StaticRoute {
  Ipv4 destination, gateway;
  int prefix = 0;
  long metric = 0;
  std::string ifname;  // "any": none
  unsigned long flags = 0;
  std::string option[5];  // src, scope, table, mtu, advmss; "" when unused
};

struct RouteOption {
  unsigned long bit;
  const char *word;
  bool (*valid)(std::string_view);
};
bool table_word(std::string_view s) { return number(s) || plain_word(s); }
bool address(std::string_view s) { return Ipv4::parse(s).has_value(); }
constexpr RouteOption kRouteOptions[] = {{0x1, "src", address},
                                         {0x2, "scope", plain_word},
                                         {0x4, "table", table_word},
                                         {0x8, "mtu", number},
                                         {0x10, "advmss", number}};

bool netmask_field(std::string_view s, StaticRoute &r) {
  std::optional<Ipv4> mask = Ipv4::parse(s);
  if (!mask || mask->mask_length() < 0) return false;
  r.prefix = mask->mask_length();
  return true;
}
bool route_ifname_field(std::string_view s, StaticRoute &r) {
  if (s != "any" && !sv_valid_ifname(s)) return false;
  r.ifname = std::string(s);
  return true;
}
bool route_flags_field(std::string_view s, StaticRoute &r) { return hex_flags(s, &r.flags); }
template <size_t K>
bool route_option_field(std::string_view s, StaticRoute &r) {
  if (!(r.flags & kRouteOptions[K].bit)) return true;  // not used: not read
  if (!kRouteOptions[K].valid(s)) return false;
  r.option[K] = std::string(s);
  return true;
}

const Field<StaticRoute> kStaticRouteFields[] = {
    {"destination", 0, ipv4_field<&StaticRoute::destination>},
    {"netmask", 1, netmask_field},
    {"gateway", 2, ipv4_field<&StaticRoute::gateway>},
    {"metric", 3, int_field<&StaticRoute::metric, 0, INT_MAX>},
    {"interface", 4, route_ifname_field},
    {"flags", 6, route_flags_field, true},
    {"source", 7, route_option_field<0>, true},
    {"scope", 8, route_option_field<1>, true},
    {"table", 9, route_option_field<2>, true},
    {"mtu", 10, route_option_field<3>, true},
    {"advmss", 11, route_option_field<4>, true},
};

void default_route(Rendered &out, Ipv4 gateway) {
  out.line("route del default");
  out.line("route add default gw " + gateway.text());
}

void static_route_lines(Rendered &out, const StaticRoute &r) {
  if (r.destination.any()) {
    if (r.gateway.any()) return;  // a default route needs a gateway
    if (!(r.flags & 0x4)) default_route(out, r.gateway);
  }
  std::string cmd = "ip route add to " + r.destination.text() + "/" + std::to_string(r.prefix);
  if (!r.gateway.any()) cmd += " via " + r.gateway.text();
  if (r.ifname != "any") cmd += " dev " + r.ifname;
  if (r.metric) cmd += " metric " + std::to_string(r.metric);
  for (size_t k = 0; k < 5; k++)
    if (!r.option[k].empty()) cmd += std::string(" ") + kRouteOptions[k].word + " " + r.option[k];
  out.line(cmd);
}

// ---------------------------------------------------------------------------
// "pbr_rule": hexadecimal flags, then one field per option, each used only
// with its flag.

struct PolicyRule {
  unsigned long flags = 0;
  std::string value[15];  // by the order of kRuleOptions; "" when unused
};

bool prefix_or_all(std::string_view s) { return s == "all" || Prefix4::parse(s, true).has_value(); }
bool ports(std::string_view s) {
  PortRange r;
  return parse_port_range(s, &r);
}

// In the order the options are written: "oif" follows "iif".
constexpr RouteOption kRuleOptions[] = {
    {0x2, "from", prefix_or_all},   {0x4, "to", prefix_or_all},
    {0x8, "priority", number},      {0x10, "tos", plain_word},
    {0x20, "fwmark", plain_word},   {0x40, "realms", plain_word},
    {0x80, "table", plain_word},    {0x100, "suppress_prefixlength", number},
    {0x200, "iif", sv_valid_ifname}, {0x8000, "oif", sv_valid_ifname},
    {0x400, "nat", address},        {0x800, "type", plain_word},
    {0x1000, "ipproto", plain_word}, {0x2000, "sport", ports},
    {0x4000, "dport", ports}};

bool rule_flags_field(std::string_view s, PolicyRule &r) { return hex_flags(s, &r.flags); }
template <size_t K>
bool rule_option_field(std::string_view s, PolicyRule &r) {
  if (!(r.flags & kRuleOptions[K].bit)) return true;
  if (!kRuleOptions[K].valid(s)) return false;
  r.value[K] = std::string(s);
  return true;
}

const Field<PolicyRule> kRuleFields[] = {
    {"flags", 0, rule_flags_field},
    {"from", 1, rule_option_field<0>, true},
    {"to", 2, rule_option_field<1>, true},
    {"priority", 3, rule_option_field<2>, true},
    {"tos", 4, rule_option_field<3>, true},
    {"fwmark", 5, rule_option_field<4>, true},
    {"realms", 6, rule_option_field<5>, true},
    {"table", 7, rule_option_field<6>, true},
    {"suppress_prefixlength", 8, rule_option_field<7>, true},
    {"iif", 9, rule_option_field<8>, true},
    {"oif", 15, rule_option_field<9>, true},
    {"nat", 10, rule_option_field<10>, true},
    {"type", 11, rule_option_field<11>, true},
    {"ipproto", 12, rule_option_field<12>, true},
    {"sport", 13, rule_option_field<13>, true},
    {"dport", 14, rule_option_field<14>, true},
};

std::string rule_options(const PolicyRule &r) {
  std::string text = (r.flags & 0x1) ? " not" : "";
  for (size_t k = 0; k < 15; k++)
    if (!r.value[k].empty()) text += std::string(" ") + kRuleOptions[k].word + " " + r.value[k];
  return text;
}

void policy_rule_lines(Rendered &out, const char *action, std::string_view list,
                       const char *what) {
  bool add = !strcmp(action, "add");
  for (const PolicyRule &r : parse_records(list, " \t\r\n", kDelims, kRuleFields, what, out)) {
    std::string options = rule_options(r);
    if (options.empty()) continue;  // a record that asks for nothing
    if (add) out.line("ip rule del" + options);  // no second copy of the same rule
    out.line(std::string("ip rule ") + action + options);
  }
}

// ---------------------------------------------------------------------------

// A gateway key: "" and "0.0.0.0" mean none; anything else must be an address.
void gateway_lines(Rendered &out, const ConfigView &config, const char *key) {
  const char *value = config.get(key);
  if (!*value || !strcmp(value, "0.0.0.0")) return;
  if (std::optional<Ipv4> gw = Ipv4::parse(value))
    default_route(out, *gw);
  else
    out.skip(std::string(key) + " is not an address, ignored");
}

void route_file_lines(Rendered &out, const char *path, const std::string &text) {
  std::string destination, gateway;
  for (std::string_view line : split_fields(text, '\n')) {
    if (line.empty()) continue;
    if (parse_route_line(std::string(line), destination, gateway))
      out.line("ip route add " + destination + " via " + gateway);
    else
      out.skip(std::string(path) + ": ignoring a line that is not a route");
  }
}

void run_lines(const Rendered &r) {
  for (std::string_view line : split_fields(r.text, '\n')) {
    if (line.empty()) continue;
    orvane_debug(0, "%.*s\n", static_cast<int>(line.size()), line.data());
    eval_argv(split_words(line, " "));
  }
}

}  // namespace

Rendered render_routes(const ConfigView &config, const RouteFacts &facts) {
  Rendered out;
  gateway_lines(out, config, "lan_gateway");
  if (!config.match("wan_proto", "disabled"))
    gateway_lines(out, config,
                  config.match("wan_proto", "pptp")   ? "pptp_get_ip"
                  : config.match("wan_proto", "l2tp") ? "l2tp_get_ip"
                                                      : "wan_gateway");
  for (const StaticRoute &r : parse_records(config.get("static_route"), " ", kDelims,
                                            kStaticRouteFields, "static_route", out))
    static_route_lines(out, r);
  if (facts.pbr_old) policy_rule_lines(out, "del", *facts.pbr_old, kPbrOld);
  policy_rule_lines(out, "add", config.get("pbr_rule"), "pbr_rule");
  route_file_lines(out, kTvRouting, facts.tvrouting);
  route_file_lines(out, kDhcpRoutes, facts.udhcpstaticroutes);
  return out;
}

Rendered render_policy_rules(const char *action, std::string_view list) {
  Rendered out;
  if (action) policy_rule_lines(out, action, list, "pbr_rule");
  return out;
}

void apply_policy_rules(const char *action, const char *list) {
  if (!action || !list) return;
  Rendered r = render_policy_rules(action, list);
  log_skips(kTag, r);
  run_lines(r);
}

bool parse_route_line(const std::string &line, std::string &destination, std::string &gateway) {
  const std::vector<std::string> words = split_words(line, " \t\n\v\f\r");
  if (words.size() != 2) return false;
  std::optional<Prefix4> dest = Prefix4::parse(words[0]);
  std::optional<Ipv4> gw = Ipv4::parse(words[1]);
  if (!dest || !gw || dest->host_bits_set()) return false;
  destination = dest->text();
  gateway = gw->text();
  return true;
}

namespace {

// The route files come from the DHCP client hook and the old rule list from
// whoever changed the rules: read only when they are our own files, since
// anyone can write /tmp.
RouteFacts collect_route_facts() {
  RouteFacts facts;
  std::string text;
  if (read_trusted(kPbrOld, &text)) facts.pbr_old = text;
  read_trusted(kTvRouting, &facts.tvrouting);
  read_trusted(kDhcpRoutes, &facts.udhcpstaticroutes);
  return facts;
}

}  // namespace

void start_set_routes() {
  RouteFacts facts = collect_route_facts();
  Rendered r = render_routes(store_view(), facts);
  log_skips(kTag, r);
  run_lines(r);
  if (facts.pbr_old) unlink(kPbrOld);
}

void set_routes() { start_set_routes(); }
