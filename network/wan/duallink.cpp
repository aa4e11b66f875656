// Dual link: two units, each with a wireless uplink on wlan0, route the
// LAN's traffic (marked 1 as it enters from br0) through the other unit's
// uplink: table 100 holds wlan0's network and gateway, table 200 wlan1's,
// and the master sends marked traffic to 200, the slave to 100.  Each start
// replaces what an earlier one set: the two tables are flushed and the old
// rule removed first.  Every command is an argument vector; a value that is
// not an address leaves out the commands that need it.
#include <cstring>
#include <optional>
#include <string>

#include "framework/platform/net/addr.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/text/words.h"
#include "network/wan/duallink.h"
#include "network/wan/wanside_internal.h"
#include "qos/marks.h"

namespace {

// The uplink's network route and default route into table.
void uplink_lines(Rendered &out, const ConfigView &config, const char *radio, const char *table) {
  std::string key = radio;
  std::optional<Ipv4> ip = Ipv4::parse(config.get((key + "_ipaddr").c_str()));
  std::optional<Ipv4> mask = Ipv4::parse(config.get((key + "_netmask").c_str()));
  std::optional<Prefix4> net = ip && mask ? Prefix4::from_netmask(*ip, *mask) : std::nullopt;
  if (net) {
    // The kernel takes a route's destination only with its host bits clear.
    out.line("ip route add " + net->network().text() + "/" + std::to_string(net->length) +
             " dev wlan0 src " + ip->text() + " table " + table);
  } else {
    out.skip(key + "_ipaddr/" + key + "_netmask invalid: no network route in table " + table);
  }
  std::optional<Ipv4> parent = Ipv4::parse(config.get((key + "_duallink_parent").c_str()));
  if (parent)
    out.line("ip route add default via " + parent->text() + " table " + table);
  else
    out.skip(key + "_duallink_parent is not an address: no default route in table " + table);
}

}  // namespace

Rendered render_duallink(const ConfigView &config) {
  Rendered out;
  const char *role = config.get("duallink");
  const char *table = !strcmp(role, "master") ? "200" : !strcmp(role, "slave") ? "100" : nullptr;
  if (!table) return out;
  out.line("ip route flush table 100");
  out.line("ip route flush table 200");
  // Both roles' rules go, so that a change of role leaves no rule behind.
  out.line("ip rule del fwmark 1 table 100");
  out.line("ip rule del fwmark 1 table 200");
  // Only this rule of mangle's PREROUTING is ours: the shaper's hook and
  // the firewall's marks stay (the firewall's rebuild writes this rule too).
  const std::string mark = "PREROUTING -i br0 -j MARK --set-xmark " + marks::dual_link();
  out.line("iptables -t mangle -D " + mark);
  uplink_lines(out, config, "wlan0", "100");
  uplink_lines(out, config, "wlan1", "200");
  out.line("iptables -t mangle -A " + mark);
  out.line(std::string("ip rule add fwmark 1 table ") + table);
  return out;
}

void start_duallink() {
  Rendered r = render_duallink(store_view());
  log_skips("duallink", r);
  for (std::string_view line : split_fields(r.text, '\n'))
    if (!line.empty()) eval_argv(split_words(line, " "));
}
