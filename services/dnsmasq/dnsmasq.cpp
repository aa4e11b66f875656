// The dnsmasq service: writes /tmp/dnsmasq.conf (render.cpp), refreshes
// /tmp/hosts with the static leases, writes the upstream resolver list and
// starts the daemon.  Stopping removes the resolver list again.
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "network/common/wanquery.h"
#include "network/lan/lan.h"
#include "services/dnsmasq/dnsmasq.h"

namespace {

const char kConf[] = "/tmp/dnsmasq.conf";

bool jffs_mounted() {
  std::string mounts = file_to_string("/proc/mounts");
  return mounts.find(" /jffs ") != std::string::npos;
}

// The persistent lease file is used only when it can be opened for appending.
bool jffs_lease_file_usable() {
  if (!jffs_mounted() || !nvram_matchi("dhcpd_usejffs", 1)) return false;
  int fd = open("/jffs/dnsmasq.leases", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string lan_ipv6_of(const std::string &ifname) {
  char buffer[64];
  return getifaddr_any(ifname.c_str(), AF_INET6, buffer) ? buffer : "";
}

// The lease script is run by the daemon as root: make it executable only
// when it is a plain file.
void lease_script_mode() {
  struct stat st;
  if (lstat("/etc/lease_update.sh", &st) == 0 && S_ISREG(st.st_mode))
    chmod("/etc/lease_update.sh", 0700);
}

void apply_static_leases(const std::vector<StaticLease> &leases, bool changed) {
  for (size_t i = 0; i < leases.size(); ++i) {
    if (changed) {
      char key[64];
      orvane_snprintf(key, sizeof key, "dnsmasq_lease_%s", leases[i].address.c_str());
      if (nvram_exists(key)) nvram_unset(key);
    }
    if (i == 0) write_hosts_file();
    add_host(leases[i].name.c_str(), leases[i].address.c_str(), true);
  }
}

}  // namespace

bool lan_dhcp_enabled() {
  if (getWET()) return false;
  return nvram_match("lan_proto", "dhcp") && nvram_matchi("dhcpfwd_enable", 0);
}

DnsmasqFacts collect_dnsmasq_facts() {
  DnsmasqFacts facts;
  char names[1024];
  facts.interfaces = split_words(getIfLists(names, sizeof names), " ");
  char wan[32];
  facts.wan_face = safe_get_wan_face(wan);
  facts.client_bridge = getWET() != nullptr;
  facts.jffs_leases = jffs_lease_file_usable();
  facts.ipv6_of = lan_ipv6_of;
  dns_lists *list = get_dns_list(1);
  if (list) {
    for (int i = 0; i < list->num_servers; ++i) facts.dns_servers.push_back(list->dns_server[i].ip);
    free_dns_list(list);
  }
  return facts;
}

void start_dnsmasq() {
  if (nvram_match("lan_proto", "dhcp") && nvram_matchi("dnsmasq_enable", 0)) {
    nvram_seti("dnsmasq_enable", 1);
    nvram_async_commit();
  }
  if (!nvram_matchi("dnsmasq_enable", 1)) {
    stop_dnsmasq();
    return;
  }
  bool leases_changed = nvram_state_change("static_leases") != 0;
  std::vector<StaticLease> leases;
  std::string text = render_dnsmasq_conf(collect_dnsmasq_facts(), &leases);
  if (write_file_atomic(kConf, text, 0644)) {
    perror(kConf);
    return;
  }
  apply_static_leases(leases, leases_changed);
  dns_to_resolv();
  lease_script_mode();
  char path[64];
  getdefaultconfig("dnsmasq", path, sizeof path, "dnsmasq.conf");
  // The daemon checks its file before it detaches: a refused file shows here.
  int rc = log_eval_va("dnsmasq", "-u", "root", "-g", "root", "-C", path);
  if (rc != 0) orvane_loginfo("dnsmasq", "dnsmasq did not start on %s (exit status %d)", path, rc);
}

void stop_dnsmasq() {
  if (stop_process("dnsmasq", "daemon") == 1) unlink("/tmp/resolv.dnsmasq");
}

void restart_dnsmasq() {
  stop_dnsmasq();
  start_dnsmasq();
}

int restart_dns_main(int, char **) {
  restart_dnsmasq();
  return 0;
}

void start_dns_clear_resolv() {
  stop_process("dnsmasq", "daemon");
  if (write_file_atomic("/tmp/resolv.conf", " ", 0644)) perror("/tmp/resolv.conf");
}
