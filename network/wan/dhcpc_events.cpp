// What the DHCP client's events do.  Every lease variable is checked before
// it is stored or used (wrong ones are logged and left out); the lease then
// goes into the store, and only a lease that differs from the stored one
// reconfigures the interface and completes the connection.
#include "network/wan/dhcpc_events.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "firewall/firewall.h"
#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "framework/service_ops.h"
#include "network/common/wanquery.h"
#include "network/common/wanstate.h"
#include "network/wan/wan.h"

namespace {

using Check = bool (*)(std::string_view);

// A lease variable: its value, or nothing when it is missing or fails check
// (logged with the variable's name, never with the value).
std::optional<std::string> lease_var(const char *name, Check check) {
  bool present = false;
  std::string value = getenv_chomped(name, &present);
  if (!present) return std::nullopt;
  if (!check(value)) {
    orvane_loginfo("udhcpc", "ignoring the lease's %s: not a valid value", name);
    return std::nullopt;
  }
  return value;
}

bool any_text(std::string_view) { return true; }

// The routers option may list several gateways: the first valid one.
std::optional<std::string> lease_router() {
  auto value = lease_var("router", any_text);
  if (!value) return std::nullopt;
  for (const std::string &word : split_words(*value, " \t"))
    if (lease_address_ok(word)) return word;
  orvane_loginfo("udhcpc", "ignoring the lease's router: not a valid value");
  return std::nullopt;
}

std::optional<std::string> lease_dns() {
  auto value = lease_var("dns", any_text);
  if (!value) return std::nullopt;
  int dropped = 0;
  std::string list = lease_dns_list(*value, &dropped);
  if (dropped) orvane_loginfo("udhcpc", "ignoring %d DNS server(s) of the lease: not addresses", dropped);
  return list;
}

// The interface the client runs on; empty (logged) when not a valid name.
std::string lease_interface() {
  bool present = false;
  std::string name = getenv_chomped("interface", &present);
  if (!present || sv_valid_ifname(name)) return name;
  orvane_loginfo("udhcpc", "ignoring the event: the interface name is not valid");
  return std::string();
}

bool differs(const char *key, const std::string &value) { return !nvram_match(key, value.c_str()); }

bool underlay_lease() {
  if (nvram_match("wan_proto", "pptp") || nvram_match("wan_proto", "pppoe_dual"))
    return nvram_matchi("pptp_use_dhcp", 1);
  return nvram_match("wan_proto", "l2tp") && nvram_matchi("l2tp_use_dhcp", 1);
}

void dns_host_routes(const char *ifname, const char *gateway) {
  dns_lists *list = get_dns_list(0);
  for (int i = 0; i < list->num_servers; i++)
    route_add(ifname, 0, list->dns_server[i].ip, gateway, "255.255.255.255");
  free_dns_list(list);
}

void keep_gateway_copy() {
  if (nvram_exists("wan_gateway"))
    nvram_set("wan_gateway_buf", nvram_safe_get("wan_gateway"));
  else
    nvram_unset("wan_gateway_buf");
}

// The tunnel server's address, stored unless it does not resolve.
void resolve_server(const char *name_key, const char *ip_key) {
  char ip[64];
  getIPFromName(nvram_safe_get(name_key), ip, sizeof ip);
  if (std::strcmp(ip, "0.0.0.0") != 0) nvram_set(ip_key, ip);
}

void heartbeat_lease(const char *ifname) {
  for (int failures = 0; failures < 11;)
    if (route_del(ifname, 0, nullptr, nullptr, nullptr) != 0) failures++;
  route_add(ifname, 0, "0.0.0.0", nvram_safe_get("wan_gateway"), "0.0.0.0");
  dns_to_resolv();
  start_firewall();
  stop_wland();
  start_wland();
  start_heartbeat_boot();
}

// The network of address under mask ("198.51.100.0" for 198.51.100.7 and
// 255.255.255.0): the kernel refuses a route whose destination has host bits.
std::string network_under(const char *address, const char *mask) {
  struct in_addr a, m;
  if (inet_pton(AF_INET, address, &a) != 1 || inet_pton(AF_INET, mask, &m) != 1) return address;
  a.s_addr &= m.s_addr;
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, text, sizeof text) ? text : address;
}

void pptp_underlay_lease(const char *ifname) {
  dns_to_resolv();
  std::string gateway = nvram_safe_get("wan_gateway");
  dns_host_routes(ifname, gateway.c_str());
  route_add(ifname, 0, "0.0.0.0", gateway.c_str(), "0.0.0.0");
  keep_gateway_copy();
  resolve_server("pptp_server_name", "pptp_server_ip");
  const char *server = nvram_safe_get("pptp_server_ip");
  if (nvram_match("wan_gateway", "0.0.0.0") || nvram_match("wan_netmask", "0.0.0.0"))
    route_add(ifname, 0, server, nvram_safe_get("wan_gateway_buf"), "255.255.255.255");
  else
    route_add(ifname, 0, network_under(server, nvram_safe_get("wan_netmask")).c_str(), gateway.c_str(),
              nvram_safe_get("wan_netmask"));
}

void l2tp_underlay_lease(const char *ifname) {
  dns_to_resolv();
  std::string gateway = nvram_safe_get("wan_gateway");
  dns_host_routes(ifname, gateway.c_str());
  keep_gateway_copy();
  resolve_server("l2tp_server_name", "l2tp_server_ip");
  route_del(ifname, 0, gateway.c_str(), nullptr, "255.255.255.255");
  route_add(ifname, 0, nvram_safe_get("l2tp_server_ip"), nvram_safe_get("wan_gateway_buf"),
            "255.255.255.255");
  start_firewall();
  start_l2tp_boot();
}

void complete_lease(const char *ifname) {
  const char *proto = nvram_safe_get("wan_proto");
  if (!std::strcmp(proto, "heartbeat")) return heartbeat_lease(ifname);
  if (underlay_lease() && !std::strcmp(proto, "pptp")) return pptp_underlay_lease(ifname);
  if (underlay_lease() && !std::strcmp(proto, "l2tp")) return l2tp_underlay_lease(ifname);
  if (underlay_lease() && !std::strcmp(proto, "pppoe_dual")) {
    dns_to_resolv();
    start_firewall();
    return start_pppoe_dual(0);
  }
  wan_done(ifname);
}

// Stores the lease; true when the address, mask, gateway or domain changed
// (for an underlay only the gateway and domain count).  The underlay's own
// address and mask are returned in ip and mask.
bool store_lease(bool underlay, std::string &ip, std::string &mask) {
  bool changed = false;
  if (auto v = lease_var("ip", lease_address_ok)) {
    if (!underlay) changed = changed || differs("wan_ipaddr", *v);
    ip = v->substr(0, 15);
    nvram_set("wan_ipaddr", v->c_str());
  }
  if (auto v = lease_var("subnet", lease_netmask_ok)) {
    if (!underlay) changed = changed || differs("wan_netmask", *v);
    mask = v->substr(0, 15);
    nvram_set("wan_netmask", v->c_str());
  }
  if (auto v = lease_router()) {
    changed = changed || differs("wan_gateway", *v);
    nvram_set("wan_gateway", v->c_str());
  }
  if (auto v = lease_dns()) nvram_set("wan_get_dns", v->c_str());
  if (auto v = lease_var("domain", lease_domain_ok)) {
    changed = changed || differs("wan_get_domain", *v);
    nvram_set("wan_get_domain", v->c_str());
  }
  if (auto v = lease_var("lease", lease_seconds_ok)) {
    nvram_set("wan_lease", v->c_str());
    write_lease_expiry(std::strtoull(v->c_str(), nullptr, 10));
  }
  return changed;
}

}  // namespace

void write_lease_expiry(unsigned long long lease) {
  std::string text = lease_expiry_text(system_uptime(), lease);
  if (write_file_atomic(DHCPC_EXPIRES, text, 0644) != 0) perror(DHCPC_EXPIRES);
}

int dhcpc_deconfig() {
  std::string ifname = lease_interface();
  if (!ifname.empty()) {
    ip_addr_flush(ifname.c_str(), AF_INET);
    ifconfig(ifname.c_str(), IFUP, nullptr, nullptr);
  }
  write_lease_expiry(0);
  for (const char *key : {"wan_ipaddr", "wan_netmask", "wan_gateway"}) nvram_set(key, "0.0.0.0");
  nvram_set("wan_get_dns", "");
  nvram_set("wan_lease", "0");
  unlink("/tmp/get_lease_time");
  unlink("/tmp/lease_time");
  return 0;
}

int dhcpc_bound() {
  nvram_unset("dhcpc_done");
  bool present = false;
  getenv_chomped("interface", &present);
  std::string ifname = lease_interface();
  if (present && ifname.empty()) return 0;  // a name that is not one: nothing is touched
  if (nvram_match("wan_proto", "iphone")) stop_process("ipheth-loop", "IPhone Pairing Daemon");
  eval_va("/etc/cidrroute.sh", DHCPC_ROUTES);
  bool underlay = underlay_lease();
  std::string ip, mask;
  if (!store_lease(underlay, ip, mask)) return 0;
  stop_firewall();
  if (!underlay || ip.empty()) ip = nvram_safe_get("wan_ipaddr");
  if (!underlay || mask.empty()) mask = nvram_safe_get("wan_netmask");
  if (!ifname.empty()) ifconfig(ifname.c_str(), IFUP, ip.c_str(), mask.c_str());
  complete_lease(ifname.c_str());
  nvram_set("dhcpc_done", "1");
  return 0;
}

int dhcpc_update() {
  struct Var {
    const char *name, *key;
    Check check;
  };
  const Var vars[] = {{"ip", "wan_ipaddr", lease_address_ok},
                      {"subnet", "wan_netmask", lease_netmask_ok},
                      {"domain", "wan_get_domain", lease_domain_ok},
                      {"lease", "wan_lease", lease_seconds_ok}};
  int changes = 0;
  auto store = [&changes](const char *key, const std::string &value) {
    if (differs(key, value)) nvram_set(key, value.c_str()), changes++;
  };
  for (const Var &var : vars)
    if (auto v = lease_var(var.name, var.check)) store(var.key, *v);
  if (auto v = lease_router()) store("wan_gateway", *v);
  if (auto v = lease_dns()) store("wan_get_dns", *v);
  if (auto v = lease_var("lease", lease_seconds_ok))
    write_lease_expiry(std::strtoull(v->c_str(), nullptr, 10));
  if (changes) set_host_domain_name();
  return 0;
}

int dhcpc_tv_configure() {
  std::string ifname = lease_interface();
  auto ip = lease_var("ip", lease_address_ok);
  auto mask = lease_var("subnet", lease_netmask_ok);
  if (ifname.empty() || !ip || !mask) {
    orvane_loginfo("udhcpc", "IPTV lease without a usable interface, address or mask: ignored");
    return 0;
  }
  char broadcast[32];
  get_broadcast(ip->c_str(), mask->c_str(), broadcast);
  nvram_set("tvnicaddr", ip->c_str());
  ifconfig(ifname.c_str(), IFUP, ip->c_str(), mask->c_str());
  eval_va("/etc/cidrroute.sh", DHCPC_TV_ROUTES);
  return 0;
}
