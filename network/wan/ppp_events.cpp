// pppd's link events: /tmp/ppp/ip-up and /tmp/ppp/ip-down (links to
// /sbin/rc) arrive here as `service ipup main IFNAME ...` and `service
// ipdown main ...` with the link in pppd's environment.
//
// Everything in that environment comes from the PPP peer (addresses, DNS
// servers, the access concentrator's names) and is checked before it is
// stored or used; a bad value is logged by its name and left out.  An event
// that arrives while another configuration action runs waits for it (a few
// seconds) and is then handled: under "persist" pppd never runs ip-up again
// for the same link, so a dropped event would leave the WAN without routes,
// resolver or firewall.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "framework/daemon_control.h"
#include "framework/platform/board/board.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "framework/user_scripts.h"
#include "network/common/wanquery.h"
#include "network/wan/ppp.h"
#include "network/wan/wan_internal.h"
#include "services/ddns/ddns.h"

namespace {

constexpr size_t kEnvMax = 127;
// Before this moment (21 June 2004) the clock has not been set.
constexpr long long kClockSet = 1087818159LL;

std::optional<Ipv4> env_address(const ConfigView &env, const char *name, PppLink &link) {
  auto value = getenv_nospace(env, name);
  if (!value || value->empty()) return std::nullopt;
  if (auto ip = Ipv4::parse(*value)) return ip;
  link.skipped.push_back(std::string(name) + " is not an address: ignored");
  return std::nullopt;
}

std::optional<std::string> env_text(const ConfigView &env, const char *name, PppLink &link) {
  auto value = getenv_nospace(env, name);
  if (!value || value->empty()) return std::nullopt;
  if (!has_control_chars(*value)) return value;
  link.skipped.push_back(std::string(name) + " holds control characters: ignored");
  return std::nullopt;
}

unsigned long long env_bytes(const ConfigView &env, const char *name, PppLink &link) {
  auto value = getenv_nospace(env, name);
  if (!value || value->empty()) return 0;
  if (value->size() <= 19 && value->find_first_not_of("0123456789") == std::string::npos)
    return std::strtoull(value->c_str(), nullptr, 10);
  link.skipped.push_back(std::string(name) + " is not a byte count: 0 counted");
  return 0;
}

bool proto_is(const char *p) { return nvram_match("wan_proto", p); }

void store_local_address(const std::string &ifname, Ipv4 local) {
  std::string address = local.text();
  ifconfig(ifname.c_str(), IFUP, address.c_str(), "255.255.255.255");
  const char *own_key = proto_is("pptp") ? "pptp_get_ip" : proto_is("l2tp") ? "l2tp_get_ip" : nullptr;
  bool pppoe = proto_is("pppoe") || proto_is("pppoe_dual");
  if (!pppoe && !own_key) return;
  nvram_set("wan_ipaddr_buf", nvram_safe_get("wan_ipaddr"));
  if (pppoe) {
    nvram_set("wan_ipaddr", address.c_str());
    nvram_set("wan_netmask", "255.255.255.255");
  } else {
    nvram_set(own_key, address.c_str());
  }
}

void store_peer(const std::string &ifname, Ipv4 remote) {
  std::string gateway = remote.text();
  nvram_set("wan_gateway", gateway.c_str());
  if (!proto_is("pptp")) return;
  route_del(nullptr, 0, nullptr, nullptr, nullptr);
  route_add(ifname.c_str(), 0, "0.0.0.0", gateway.c_str(), "0.0.0.0");
}

// The underlay's gateway (kept in wan_gateway_buf while the tunnel's peer
// is in wan_gateway) becomes the gateway again.
std::string restore_underlay_gateway() {
  std::string gateway = nvram_safe_get("wan_gateway_buf");
  nvram_set("wan_gateway", gateway.c_str());
  return gateway;
}

void l2tp_down() {
  nvram_set("wan_get_dns", "");
  dns_to_resolv();
  const char *port = nvram_safe_get("wan_ifname");
  if (!sv_valid_ifname(port)) return;
  const char *server = nvram_safe_get("l2tp_server_ip");
  if (sv_valid_ipaddr(server) && std::strcmp(server, "0.0.0.0"))
    route_del(port, 0, server, nvram_safe_get("wan_gateway_buf"), "255.255.255.255");
  std::string gateway = restore_underlay_gateway();
  if (sv_valid_ipaddr(gateway)) route_add(port, 0, "0.0.0.0", gateway.c_str(), "0.0.0.0");
}

void pptp_down() {
  route_del(nullptr, 0, nullptr, nullptr, nullptr);
  std::string gateway = restore_underlay_gateway();
  if (sv_valid_ipaddr(gateway)) route_add(nullptr, 0, "0.0.0.0", gateway.c_str(), "0.0.0.0");
  // Masquerading on the underlay: added once, however often the link drops.
  const char *port = nvram_safe_get("pptp_ifname");
  if (!sv_valid_ifname(port)) return;
  std::vector<std::string> check = {"iptables", "-t", "nat", "-C", "POSTROUTING", "-o", port, "-j", "MASQUERADE"};
  if (eval_argv(check, "/dev/null") != 0)
    eval_argv({"iptables", "-t", "nat", "-A", "POSTROUTING", "-o", port, "-j", "MASQUERADE"});
}

void count_traffic(const PppLink &link) {
  nvram_set("ppp_byte_in", add_traffic(nvram_safe_get("ppp_byte_in"), link.bytes_received).c_str());
  nvram_set("ppp_byte_out", add_traffic(nvram_safe_get("ppp_byte_out"), link.bytes_sent).c_str());
  long long now = static_cast<long long>(std::time(nullptr));
  nvram_set("ppp_byte_stamp", std::to_string(now > kClockSet ? now : 0).c_str());
  nvram_async_commit();
}

PppLink read_link() {
  PppLink link = parse_ppp_link(env_view());
  for (const std::string &why : link.skipped) orvane_loginfo("pppd", "%s", why.c_str());
  return link;
}

}  // namespace

std::optional<std::string> getenv_nospace(const ConfigView &env, const char *name) {
  if (!env.exists(name)) return std::nullopt;
  std::string value;
  for (const char *p = env.get(name); *p && value.size() < kEnvMax; p++)
    if (*p != ' ') value += *p;
  return value;
}

PppLink parse_ppp_link(const ConfigView &env) {
  PppLink link;
  if (auto ifname = getenv_nospace(env, "IFNAME"); ifname && !ifname->empty()) {
    if (sv_valid_ifname(*ifname))
      link.ifname = *ifname;
    else
      link.skipped.push_back("IFNAME is not an interface name: ignored");
  }
  link.local = env_address(env, "IPLOCAL", link);
  link.remote = env_address(env, "IPREMOTE", link);
  link.dns1 = env_address(env, "DNS1", link);
  link.dns2 = env_address(env, "DNS2", link);
  link.ac_name = env_text(env, "AC_NAME", link);
  link.service_name = env_text(env, "SRV_NAME", link);
  if (auto mtu = getenv_nospace(env, "MTU"); mtu && !mtu->empty()) {
    if (sv_valid_range(*mtu, 1, 65535))
      link.mtu = std::atoi(mtu->c_str());
    else
      link.skipped.push_back("MTU is not a number from 1 to 65535: ignored");
  }
  link.bytes_received = env_bytes(env, "BYTES_RCVD", link);
  link.bytes_sent = env_bytes(env, "BYTES_SENT", link);
  return link;
}

std::string ppp_dns_servers(const PppLink &link) {
  std::string list = link.dns1 ? link.dns1->text() : std::string();
  if (link.dns2) list += (list.empty() ? "" : " ") + link.dns2->text();
  return list;
}

std::string add_traffic(std::string_view stored, unsigned long long bytes) {
  unsigned long long total = 0;
  std::string text(stored);
  if (!text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string::npos)
    total = std::strtoull(text.c_str(), nullptr, 10);
  // Held at the largest total the store keeps ("%lld"), also where the sum
  // would wrap (a stored total of 19 digits plus a session's count).
  if (__builtin_add_overflow(total, bytes, &total) || total > static_cast<unsigned long long>(LLONG_MAX))
    total = LLONG_MAX;
  return std::to_string(total);
}

int ipup_main(int argc, char **argv) {
  const char *arg = argc > 1 && argv[1] ? argv[1] : "";
  if (!std::strcmp(arg, "wwan0") && argc > 2 && argv[2] && !std::strcmp(argv[2], "fastpath")) {
    wan_done("wwan0");
    return 0;
  }
  stop_process("listen", "activity listener");
  PppLink link = read_link();
  // pppd names the interface twice; the environment's name wins.
  std::string ifname = !link.ifname.empty() ? link.ifname : sv_valid_ifname(arg) ? arg : "";
  nvram_set("wan_iface", ifname.c_str());
  wait_for_other_action("ipup", "the link-up");
  if (ifname.empty()) {
    orvane_loginfo("ipup", "the link names no interface: nothing done");
    return EINVAL;
  }
  if (int error = note_ppp_link(sv_valid_ifname(arg) ? arg : ifname)) return error;
  nvram_set("pppd_pppifname", ifname.c_str());
  if (proto_is("pppoe") || proto_is("pppoe_dual")) nvram_set("pppoe_ifname", ifname.c_str());
  if (link.local) store_local_address(ifname, *link.local);
  if (link.remote) store_peer(ifname, *link.remote);
  nvram_set("wan_get_dns", ppp_dns_servers(link).c_str());
  if (link.ac_name) nvram_set("ppp_get_ac", link.ac_name->c_str());
  if (link.service_name) nvram_set("ppp_get_srv", link.service_name->c_str());
  if (link.mtu) nvram_seti("wan_run_mtu", *link.mtu);
  wan_done(ifname.c_str());
  return 0;
}

int ipdown_main(int, char **) {
  wait_for_other_action("ipdown", "the link-down");
  PppLink link = read_link();
  run_user_scripts(".ipdown");
  led_control(4, 1);
  stop_ddns();
  stop_ntpc();
  unlink(PPP_LINK_FILE);
  if (proto_is("l2tp")) l2tp_down();
  if (proto_is("pptp")) pptp_down();
  nvram_set("pppoe_ifname", "");
  nvram_set("pppd_pppifname", "");
  if (nvram_matchi("ppp_traffic", 1)) count_traffic(link);
  bool demand_proto = proto_is("pptp") || proto_is("l2tp") || proto_is("pppoe_dual") || proto_is("pppoe");
  if (nvram_matchi("ppp_demand", 1) && demand_proto) {
    stop_process("listen", "activity listener");
    start_listen();
  }
  return 1;
}
