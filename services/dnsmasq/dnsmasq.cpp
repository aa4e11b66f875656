// The dnsmasq service: writes /tmp/dnsmasq.conf (render.cpp), refreshes
// /tmp/hosts with the static leases, writes the upstream resolver list and
// runs the daemon.
//
// A start compares before it acts.  A running daemon whose file kept its
// text is left alone (a changed /tmp/hosts only makes it reload its host
// names); a changed file, or no daemon, starts one on the new file, after
// dnsmasq itself has read the file (--test): a file it refuses is logged
// with its reason and never started on, and a daemon already running keeps
// its previous configuration rather than leaving the LAN without DNS and
// DHCP.  Stopping empties the resolver list rather than removing it, so that
// the name in /tmp stays ours.
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/net/netif.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "network/common/wanquery.h"
#include "network/lan/lan.h"
#include "services/dnsmasq/dnsmasq.h"

namespace {

const char kTag[] = "dnsmasq";
const char kConf[] = "/tmp/dnsmasq.conf";
const char kResolv[] = "/tmp/resolv.dnsmasq";
const char kLeaseScript[] = "/etc/lease_update.sh";

// The persistent lease file is used only when it can be opened for appending.
bool jffs_lease_file_usable() {
  if (!jffs_mounted() || !nvram_matchi("dhcpd_usejffs", 1)) return false;
  int fd = open("/jffs/dnsmasq.leases", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The lease script is run by the daemon as root: make it executable only
// when it is a plain file.
void lease_script_mode() {
  struct stat st;
  if (lstat(kLeaseScript, &st) == 0 && S_ISREG(st.st_mode)) chmod(kLeaseScript, 0700);
}

// Clears the stored dynamic lease of every static lease's address after the
// static leases changed, and writes /tmp/hosts with their names (also when
// there are none, so that the name of a removed lease goes too).  Returns
// whether /tmp/hosts changed.
bool apply_static_leases(const std::vector<StaticLease> &leases, bool changed) {
  std::vector<HostName> names;
  for (const StaticLease &l : leases) {
    std::string address = l.address.text();
    if (changed) {
      std::string key = "dnsmasq_lease_" + address;
      if (nvram_exists(key.c_str())) nvram_unset(key.c_str());
    }
    names.push_back({l.name, address, true});
  }
  return write_hosts(names) == 0;
}

// Removes a file when it goes out of scope.
struct TempPath {
  std::string path;
  ~TempPath() {
    if (!path.empty()) unlink(path.c_str());
  }
};

// Whether dnsmasq accepts the file at path; *why gets its complaint.  The
// check runs the daemon's own parser, so it knows exactly what that build
// accepts.
bool daemon_accepts(const char *path, std::string *why) {
  TempPath out;
  const char *dir = private_dir();
  int fd = dir ? create_unique(dir, "dnsmasq-test.", 0600, &out.path) : -1;
  if (fd >= 0) close(fd);
  int rc = eval_argv({"dnsmasq", "--test", "-C", path}, out.path.empty() ? "/dev/null" : out.path.c_str(), 10);
  if (rc == 0) return true;
  // The complaint is the last line: "dnsmasq: bad option at line 2 of FILE".
  std::string complaint, text = file_to_string(out.path.c_str());
  for (std::string_view line : split_fields(text, '\n'))
    if (!line.empty()) complaint = std::string(line.substr(0, 200));
  if (complaint.rfind("dnsmasq: ", 0) == 0) complaint.erase(0, 9);
  *why = rc == 127 || rc < 0   ? "dnsmasq cannot be run"
         : complaint.empty() ? "exit status " + std::to_string(rc)
                             : complaint;
  return false;
}

// Whether process pid was started on the file path ("-C path").
bool started_on(pid_t pid, const char *path) {
  std::string cmdline = file_to_string(("/proc/" + std::to_string(pid) + "/cmdline").c_str());
  std::vector<std::string_view> args = split_fields(cmdline, '\0');
  for (size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == "-C" && args[i + 1] == path) return true;
  return false;
}

// Starts the daemon on path unless one already runs on the same text.
void run_daemon(const char *path, bool conf_changed, bool hosts_changed) {
  pid_t pid = pidof("dnsmasq");
  bool running = pid > 0;
  // An administrator's own file (/jffs/etc/dnsmasq.conf) may have changed
  // without our knowing: a daemon on it is always replaced, and so is one
  // on another file than the one to use now.
  bool same_file = running && strcmp(path, kConf) == 0 && started_on(pid, path);
  if (same_file && !conf_changed) {
    if (hosts_changed) reload_daemon("dnsmasq");  // re-reads /etc/hosts
    return;
  }
  std::string why;
  if (!daemon_accepts(path, &why)) {
    orvane_loginfo(kTag, "dnsmasq refuses %s (%s): %s", path, why.c_str(),
                   running ? "the running daemon keeps its previous configuration"
                           : "not started");
    return;
  }
  if (running) stop_process("dnsmasq", "daemon");
  int rc = log_eval_va("dnsmasq", "-u", "root", "-g", "root", "-C", path);
  if (rc != 0) orvane_loginfo(kTag, "dnsmasq did not start on %s (exit status %d)", path, rc);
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
  if (nvram_matchi("ipv6_enable", 1)) {
    for (const std::string &name : facts.interfaces) {
      char buffer[64];
      if (getifaddr_any(name.c_str(), AF_INET6, buffer)) facts.ipv6[name] = buffer;
    }
  }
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
  Rendered conf = render_dnsmasq_conf(store_view(), collect_dnsmasq_facts(), &leases);
  log_skips(kTag, conf);
  int written = write_file_if_changed(kConf, conf.text, 0644);
  if (written < 0) {
    perror(kConf);
    return;
  }
  bool hosts_changed = apply_static_leases(leases, leases_changed);
  dns_to_resolv();
  lease_script_mode();
  char path[64];
  getdefaultconfig("dnsmasq", path, sizeof path, "dnsmasq.conf");
  run_daemon(path, written == 0, hosts_changed);
}

void stop_dnsmasq() {
  if (stop_process("dnsmasq", "daemon") == 1) write_file_atomic(kResolv, "", 0644);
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
