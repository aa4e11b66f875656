#include "network/common/wanstate.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "framework/platform/files/trusted.h"
#include "framework/platform/net/addr.h"
#include "framework/platform/net/resolve.h"
#include "framework/platform/process/shutils_detail.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"

namespace {

using shutils_detail::Fd;

// How long a name may take to resolve, over all servers and tries.
constexpr int kResolveTimeoutMs = 5000;

void copy_out(char *buffer, size_t size, const char *text) {
  if (!size) return;
  std::snprintf(buffer, size, "%s", text);
}

}  // namespace

int check_action() {
  // Anyone can make /tmp/action: only our own file says an action runs.
  std::string text;
  if (!read_trusted(ACTION_FILE, &text, 64)) return 0;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Empty or non-numeric text counts as idle, the same as a missing file, so a damaged file cannot
  // block the hooks.
  if (text.empty() || !sv_valid_uint(text)) return 0;
  return std::atoi(text.c_str());
}

bool wait_for_idle_action(int seconds) {
  // Five checks per second: 3 seconds give 15 checks, each followed by a 200 ms pause.
  for (int tick = 0; tick < seconds * 5; tick++) {
    if (check_action() == 0) return true;
    struct timespec pause = {0, 200 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  // Catches an action that ended during the last pause. With seconds at 0 or below, this is the
  // only check and nothing waits.
  return check_action() == 0;
}

char *getIPFromName(const char *name, char *buffer, size_t size) {
  // The fallback is written first, so every early return below leaves a complete answer in buffer.
  copy_out(buffer, size, "0.0.0.0");
  if (!name || !*name) return buffer;
  if (auto ip = Ipv4::parse(name)) {
    copy_out(buffer, size, ip->text().c_str());
    return buffer;
  }
  if (!sv_valid_domain(name)) {
    orvane_loginfo("wan", "not resolving an invalid host name");
    return buffer;
  }
  std::optional<Ipv4> ip = resolve_ipv4(name, system_dns_servers(), kResolveTimeoutMs);
  if (!ip) {
    orvane_loginfo("wan", "cannot resolve %s", name);
    return buffer;
  }
  copy_out(buffer, size, ip->text().c_str());
  return buffer;
}

bool check_wan_link(int n) {
  if (n <= 0) return nvram_matchi("wanup", 1) && !nvram_match("wan_proto", "disabled");
  const char *ip = nvram_nget("wan_ipaddr_%d", n);
  return sv_valid_ipaddr(ip) && std::strcmp(ip, "0.0.0.0") != 0;
}

void set_host_domain_name() {
  const char *host = nvram_safe_get("router_name");
  if (!*host) host = "orvane";
  if (sv_valid_hostname(host)) {
    if (sethostname(host, std::strlen(host)) != 0)
      orvane_loginfo("wan", "cannot set the host name: %s", std::strerror(errno));
  } else {
    orvane_loginfo("wan", "router_name is not a valid host name: left unchanged");
  }
  const char *domain = nvram_safe_get("wan_domain");
  // The learned name replaces only an empty wan_domain; an invalid one is logged below and does
  // not fall back.
  if (!*domain) domain = nvram_safe_get("wan_get_domain");
  if (!*domain) return;
  if (!sv_valid_domain(domain)) {
    orvane_loginfo("wan", "the domain name is not valid: left unchanged");
    return;
  }
  if (setdomainname(domain, std::strlen(domain)) != 0)
    orvane_loginfo("wan", "cannot set the domain name: %s", std::strerror(errno));
}

unsigned long long system_uptime() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  return static_cast<unsigned long long>(info.uptime);
}

std::string chomp(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string getenv_chomped(const char *name, bool *present) {
  const char *value = std::getenv(name);
  // Taken before chomp: a variable holding just a line end returns "" with present true.
  if (present) *present = value != nullptr;
  return value ? chomp(value) : std::string();
}

char *get_peer_addr(const char *ifname, char *buffer, size_t size) {
  if (!ifname || !sv_valid_ifname(ifname) || size < INET_ADDRSTRLEN) return nullptr;
  Fd sock(socket(AF_INET, SOCK_DGRAM, 0));
  if (sock.fd < 0) return nullptr;
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
  if (ioctl(sock.fd, SIOCGIFDSTADDR, &ifr) != 0) return nullptr;
  auto *sin = reinterpret_cast<struct sockaddr_in *>(&ifr.ifr_dstaddr);
  // The kernel delivers the address in network byte order; Ipv4 is built from the host-order
  // number.
  copy_out(buffer, size, Ipv4{ntohl(sin->sin_addr.s_addr)}.text().c_str());
  return buffer;
}

bool can_configure_interfaces() {
  Fd sock(socket(AF_INET, SOCK_RAW, IPPROTO_RAW));
  return sock.fd >= 0;
}
