// Linux bridges: created, removed and given ports through the bridge
// ioctls; their settings written under /sys/class/net/<bridge>/bridge and
// /sys/class/net/<port>/brport.  Times there count in hundredths of a
// second, so the seconds the callers pass are multiplied by 100.
#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/platform/net/netif.h"
#include "framework/platform/net/netif_util.h"
#include "framework/platform/shutils.h"
#include "framework/platform/text/validate.h"

using namespace netif_detail;

namespace {

// Writes the number into a sysfs attribute; logs "<what> <name>: ..." on
// failure.  The file must exist: nothing is created under /sys.
int write_attr(const char *what, const char *name, const std::string &path, long value) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(what, name, errno);
  char text[24];
  int len = std::snprintf(text, sizeof text, "%ld\n", value);
  ssize_t n = write(fd, text, static_cast<size_t>(len));
  int err = errno;
  close(fd);
  if (n != len) return fail(what, name, n < 0 ? err : EIO);
  return 0;
}

int bridge_attr(const char *what, const char *bridge, const char *leaf, long value) {
  if (!check_name(what, bridge)) return -1;
  if (!isbridge(bridge)) return fail(what, bridge, ENODEV);
  return write_attr(what, bridge, sys_path(bridge, (std::string("bridge/") + leaf).c_str()), value);
}

// A port setting, only when port really is a port of bridge.
int port_attr(const char *what, const char *bridge, const char *port, const char *leaf,
              long value) {
  if (!check_name(what, bridge) || !check_name(what, port)) return -1;
  if (getbridge(port) != bridge) return fail(what, port, ENOENT);
  return write_attr(what, port, sys_path(port, (std::string("brport/") + leaf).c_str()), value);
}

int bridge_ioctl(const char *what, const char *bridge, unsigned long request) {
  IoctlSocket sock;
  if (sock.fd < 0) return fail(what, bridge, errno);
  char name[IFNAMSIZ] = {};
  std::snprintf(name, sizeof name, "%s", bridge);
  if (ioctl(sock.fd, request, name) != 0) return fail(what, bridge, errno);
  return 0;
}

int port_ioctl(const char *what, const char *bridge, const char *port, unsigned long request) {
  int index = ifindex_of(port);
  if (!index) return fail(what, port, ENODEV);
  ifreq ifr = make_ifreq(bridge);
  ifr.ifr_ifindex = index;
  IoctlSocket sock;
  if (sock.fd < 0) return fail(what, bridge, errno);
  if (ioctl(sock.fd, request, &ifr) != 0) {
    orvane_loginfo(kTag, "%s %s %s: %s", what, bridge, port, std::strerror(errno));
    return -1;
  }
  return 0;
}

}  // namespace

bool isbridge(const char *name) {
  if (!name || !sv_valid_ifname(name)) return false;
  struct stat st;
  return stat(sys_path(name, "bridge").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string getbridge(const char *port) {
  if (!port || !sv_valid_ifname(port)) return "";
  char target[256];
  ssize_t n = readlink(sys_path(port, "brport/bridge").c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  target[n] = '\0';
  const char *base = std::strrchr(target, '/');
  return base ? base + 1 : target;
}

std::vector<std::string> bridge_ports(const char *bridge) {
  std::vector<std::string> ports;
  if (!bridge || !sv_valid_ifname(bridge)) return ports;
  DIR *dir = opendir(sys_path(bridge, "brif").c_str());
  if (!dir) return ports;
  while (dirent *e = readdir(dir))
    if (e->d_name[0] != '.') ports.emplace_back(e->d_name);
  closedir(dir);
  std::sort(ports.begin(), ports.end());
  return ports;
}

int br_add_bridge(const char *bridge) {
  if (!check_name("br_add_bridge", bridge)) return -1;
  if (isbridge(bridge)) return 0;  // already there: nothing to do
  return bridge_ioctl("br_add_bridge", bridge, SIOCBRADDBR);
}

// The kernel refuses to delete a bridge that is up: take it down first.
int br_del_bridge(const char *bridge) {
  if (!check_name("br_del_bridge", bridge)) return -1;
  if (!isbridge(bridge)) return fail("br_del_bridge", bridge, ENODEV);
  ifreq ifr = make_ifreq(bridge);
  if (do_ioctl("br_del_bridge", bridge, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_UP)) {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags & ~IFF_UP);
    do_ioctl("br_del_bridge", bridge, SIOCSIFFLAGS, &ifr);
  }
  return bridge_ioctl("br_del_bridge", bridge, SIOCBRDELBR);
}

int br_add_interface(const char *bridge, const char *port) {
  if (!check_name("br_add_interface", bridge) || !check_name("br_add_interface", port)) return -1;
  if (getbridge(port) == bridge) return 0;  // already a port of it
  return port_ioctl("br_add_interface", bridge, port, SIOCBRADDIF);
}

int br_del_interface(const char *bridge, const char *port) {
  if (!check_name("br_del_interface", bridge) || !check_name("br_del_interface", port)) return -1;
  return port_ioctl("br_del_interface", bridge, port, SIOCBRDELIF);
}

int br_set_stp_state(const char *bridge, int on) {
  return bridge_attr("br_set_stp_state", bridge, "stp_state", on ? 1 : 0);
}

int br_set_bridge_forward_delay(const char *bridge, int seconds) {
  return bridge_attr("br_set_bridge_forward_delay", bridge, "forward_delay", seconds * 100L);
}

int br_set_bridge_max_age(const char *bridge, int seconds) {
  return bridge_attr("br_set_bridge_max_age", bridge, "max_age", seconds * 100L);
}

int br_set_bridge_prio(const char *bridge, int prio) {
  return bridge_attr("br_set_bridge_prio", bridge, "priority", prio);
}

int br_set_port_prio(const char *bridge, const char *port, int prio) {
  return port_attr("br_set_port_prio", bridge, port, "priority", prio);
}

int br_set_path_cost(const char *bridge, const char *port, int cost) {
  return port_attr("br_set_path_cost", bridge, port, "path_cost", cost);
}

int br_set_port_hairpin(const char *bridge, const char *port, int on) {
  return port_attr("br_set_port_hairpin", bridge, port, "hairpin_mode", on ? 1 : 0);
}

// Every port of a Linux bridge takes part in the spanning tree; the kernel
// has no switch to leave one out.  Asking for that is logged and refused.
int br_set_port_stp(const char *bridge, const char *port, int on) {
  if (!check_name("br_set_port_stp", bridge) || !check_name("br_set_port_stp", port)) return -1;
  if (getbridge(port) != bridge) return fail("br_set_port_stp", port, ENOENT);
  if (on) return 0;
  orvane_loginfo(kTag, "br_set_port_stp %s %s: this kernel keeps every port in the spanning tree",
                 bridge, port);
  return -1;
}
