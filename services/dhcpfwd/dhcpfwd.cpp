// The DHCP relay.  A client bridge has no LAN server to relay for: it only
// keeps the LAN static.  Otherwise, with the LAN or any "mdhcpd" entry to
// relay for, the LAN is static (the relay answers instead of a server), the
// file is written and the relay started; its chroot and working directories
// are root's alone.
#include "services/dhcpfwd/dhcpfwd.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/record.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "network/common/wanquery.h"

namespace {

const char kDir[] = "/tmp/dhcp-fwd";
const char kConf[] = "/tmp/dhcp-fwd/dhcp-fwd.conf";

// An "mdhcpd" entry (interface>mode>...): only its interface and mode.
struct RelayEntry {
  std::string ifname, mode;
};

bool ifname_field(std::string_view s, RelayEntry &r) {
  if (!sv_valid_ifname(s)) return false;
  r.ifname = std::string(s);
  return true;
}

const Field<RelayEntry> kEntryFields[] = {
    {"interface", 0, ifname_field},
    {"mode", 1, text_field<&RelayEntry::mode>},
};

// "if\t<name>\t<client side>\t<server side>\ttrue" for a checked name.
void if_line(Rendered &r, const std::string &name, const char *flags, const char *what) {
  if (sv_valid_ifname(name))
    r.line("if\t" + name + "\t" + flags + "\ttrue");
  else
    r.skip(std::string(what) + ": not an interface name, left out");
}

// The interface towards the server: "dhcpfwd_ifname"; the PPP link of the
// protocols that have one; else the wireless client interface or
// "wan_ifname".
std::string server_side(const ConfigView &config, const std::string &sta) {
  if (!config.empty("dhcpfwd_ifname")) return config.get("dhcpfwd_ifname");
  if (one_of(config.get("wan_proto"), {"pppoe", "pptp", "pppoe_dual", "l2tp", "heartbeat"}))
    return "ppp0";
  return sta.empty() ? config.get("wan_ifname") : sta;
}

}  // namespace

std::vector<std::string> dhcpfwd_relays(const ConfigView &config, Rendered &skips) {
  std::vector<std::string> relays;
  long count = config.get_int("mdhcpd_count", 0, INT_MAX, 0);
  for (const RelayEntry &e : parse_records(config.get("mdhcpd"), " ", ">", kEntryFields, "mdhcpd",
                                           skips, static_cast<size_t>(count)))
    if (e.mode == "fwd") relays.push_back(e.ifname);
  return relays;
}

Rendered render_dhcpfwd_conf(const ConfigView &config, const std::vector<std::string> &relays,
                             const std::string &sta) {
  Rendered r;
  r.text =
      "user\t\troot\ngroup\t\troot\nchroot\t\t/var/run/dhcp-fwd\nlogfile\t\t/tmp/dhcp-fwd.log\n"
      "loglevel\t1\npidfile\t\t/var/run/dhcp-fwd.pid\nulimit core\t0\nulimit stack\t64K\n"
      "ulimit data\t32K\nulimit rss\t200K\nulimit nproc\t0\nulimit nofile\t0\nulimit as\t0\n";
  std::vector<std::string> clients;
  if (config.on("dhcpfwd_enable")) clients.push_back(config.get("lan_ifname"));
  clients.insert(clients.end(), relays.begin(), relays.end());
  for (const std::string &c : clients) if_line(r, c, "true\tfalse", "lan_ifname");
  if_line(r, server_side(config, sta), "false\ttrue", "dhcpfwd_ifname or the WAN interface");
  for (const std::string &c : clients)
    if (sv_valid_ifname(c)) r.line("name\t" + c + "\tws-c");
  const char *server = config.get("dhcpfwd_ip");
  if (sv_valid_ipaddr(server))
    r.line(std::string("server\tip\t") + server);
  else
    r.skip("dhcpfwd_ip: not an IPv4 address, the relay has no server");
  return r;
}

void start_dhcpfwd() {
  if (getWET()) {
    nvram_set("lan_proto", "static");
    return;
  }
  Rendered conf;
  std::vector<std::string> relays = dhcpfwd_relays(store_view(), conf);
  if (!nvram_matchi("dhcpfwd_enable", 1) && relays.empty()) {
    log_skips("dhcpfwd", conf);
    return;
  }
  nvram_set("lan_proto", "static");
  ensure_trusted_dir(kDir, 0700);
  mkdir_p("/var/run/dhcp-fwd", 0700);
  const char *sta = getSTA();
  Rendered file = render_dhcpfwd_conf(store_view(), relays, sta ? sta : "");
  file.skipped.insert(file.skipped.begin(), conf.skipped.begin(), conf.skipped.end());
  log_skips("dhcpfwd", file);
  if (write_file_if_changed(kConf, file.text, 0644) < 0) {
    perror(kConf);
    return;
  }
  log_eval_va("dhcpfwd", "-c", kConf);
}

void stop_dhcpfwd() { stop_process("dhcpfwd", "dhcp forwarder"); }
