// Network interfaces: flags, IPv4 address and netmask, MAC, MTU and queue
// length through ioctl; address lists and IPv6 through rtnetlink
// (netlink.cpp); bridges in bridge.cpp, routes in route.cpp.
//
// Every name and address is checked (validate.h) before it reaches the
// kernel or a path under /sys: a bad value is logged and refused with -1.
// Errors are logged with the tag "netif" and the interface name.
#include "framework/platform/net/netif.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/platform/net/addr.h"
#include "framework/platform/net/netif_util.h"
#include "framework/platform/net/netlink.h"
#include "framework/platform/shutils.h"
#include "framework/platform/text/validate.h"

namespace netif_detail {

const char kTag[] = "netif";

// An IPv4 datagram socket serves here purely as a handle for interface ioctls; nothing is sent
// through it. The constructor may leave fd at -1, so users test it before the ioctl.
IoctlSocket::IoctlSocket() : fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
IoctlSocket::~IoctlSocket() {
  if (fd >= 0) close(fd);
}

// The log line names the calling operation but not the rejected name. Callers return -1 at once,
// before the name reaches an ioctl or a path.
bool check_name(const char *what, const char *name) {
  if (name && sv_valid_ifname(name)) return true;
  orvane_loginfo(kTag, "%s: invalid interface name", what);
  return false;
}

ifreq make_ifreq(const char *name) {
  // Zeroed first so that the kernel sees no stack garbage in fields the caller leaves unset. The
  // name must not be null; it is cut to fit and stays terminated.
  ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name);
  return ifr;
}

int fail(const char *what, const char *name, int err) {
  orvane_loginfo(kTag, "%s %s: %s", what, name, std::strerror(err));
  // Set again because logging may have changed errno; callers can return this result directly and
  // still leave the cause for their own caller.
  errno = err;
  return -1;
}

// For a get request the answer comes back in ifr, which the caller reads only after a 0. The
// socket lives for this one call.
int do_ioctl(const char *what, const char *name, unsigned long request, ifreq *ifr) {
  IoctlSocket sock;
  if (sock.fd < 0) return fail(what, name, errno);
  if (ioctl(sock.fd, request, ifr) != 0) return fail(what, name, errno);
  return 0;
}

// The name goes into the path as it is, so it must have passed the interface name check: a slash
// in it would lead to another directory.
std::string sys_path(const char *name, const char *leaf) {
  return std::string("/sys/class/net/") + name + "/" + leaf;
}

}  // namespace netif_detail

using namespace netif_detail;

namespace {

bool parse_in4(const char *text, in_addr *out) {
  return text && sv_valid_ipaddr(text) && inet_pton(AF_INET, text, out) == 1;
}

// Builds the address in its own type and copies it, which avoids writing a sockaddr through a
// pointer of another type. Both structures are 16 bytes on Linux.
void set_sockaddr_in(sockaddr *sa, in_addr addr) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr = addr;
  std::memcpy(sa, &sin, sizeof sin);
}

// Silent query: no log line for a missing interface.
bool query(const char *name, unsigned long request, ifreq *ifr) {
  if (!name || !sv_valid_ifname(name)) return false;
  *ifr = make_ifreq(name);
  // Failure of any kind is just false, so a missing interface and a refused ioctl look the same to
  // the getters built on this.
  IoctlSocket sock;
  return sock.fd >= 0 && ioctl(sock.fd, request, ifr) == 0;
}

// Shared by the address and netmask steps of ifconfig, which has already checked the name. The
// text is checked here again because inet_pton needs a valid, non-null string.
int set_address(const char *name, unsigned long request, const char *what, const char *text) {
  in_addr addr;
  if (!parse_in4(text, &addr)) {
    orvane_loginfo(kTag, "%s %s: invalid address", what, name);
    return -1;
  }
  ifreq ifr = make_ifreq(name);
  set_sockaddr_in(request == SIOCSIFNETMASK ? &ifr.ifr_netmask : &ifr.ifr_addr, addr);
  return do_ioctl(what, name, request, &ifr);
}

}  // namespace

int ifconfig(const char *name, int flags, const char *address, const char *netmask) {
  if (!check_name("ifconfig", name)) return -1;
  // Every value is checked before anything changes.
  bool with_address = address && *address;
  // Zero is recognised by its exact text. It also lifts the netmask check below, since a netmask
  // given with it is not used.
  bool zero = with_address && std::strcmp(address, "0.0.0.0") == 0;
  if ((with_address && !sv_valid_ipaddr(address)) ||
      (with_address && !zero && netmask && *netmask && !sv_valid_netmask(netmask))) {
    orvane_loginfo(kTag, "ifconfig %s: invalid address or netmask", name);
    return -1;
  }
  // The flags are replaced as a whole, not merged with the current ones. They go first, so they
  // stay changed when a later address step fails.
  ifreq ifr = make_ifreq(name);
  ifr.ifr_flags = static_cast<short>(flags);
  if (do_ioctl("ifconfig", name, SIOCSIFFLAGS, &ifr) != 0) return -1;
  if (!with_address) return 0;
  // The address must precede the netmask: the kernel derives a default mask from a newly set
  // address, which would overwrite one set earlier.
  if (set_address(name, SIOCSIFADDR, "ifconfig address", address) != 0) return -1;
  // 0.0.0.0 removes the address: there is no netmask left to set.
  if (!netmask || !*netmask || zero) return 0;
  return set_address(name, SIOCSIFNETMASK, "ifconfig netmask", netmask);
}

bool ifexists(const char *name) {
  ifreq ifr;
  // The flags can be read whether the interface is up or down, so success alone proves that it
  // exists.
  return query(name, SIOCGIFFLAGS, &ifr);
}

bool ifisup(const char *name) {
  ifreq ifr;
  return query(name, SIOCGIFFLAGS, &ifr) && (ifr.ifr_flags & IFF_UP);
}

// Real indexes start at 1, so 0 stands for a missing interface as well as for a null or invalid
// name. Callers test for it before using netlink.
int ifindex_of(const char *name) {
  if (!name || !sv_valid_ifname(name)) return 0;
  return static_cast<int>(if_nametoindex(name));
}

char *get_hwaddr(const char *name, char *buffer) {
  ifreq ifr;
  // The buffer must hold 18 bytes, as ether_etoa writes. It is left untouched when null is
  // returned.
  if (!buffer || !query(name, SIOCGIFHWADDR, &ifr)) return nullptr;
  return ether_etoa(reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data), buffer);
}

char *ether_etoa(const unsigned char *m, char *text) {
  // Six pairs of digits, five colons and the terminator make 18 bytes.
  std::snprintf(text, 18, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return text;
}

int set_hwaddr(const char *name, const char *mac) {
  if (!check_name("set_hwaddr", name)) return -1;
  if (!mac || !sv_valid_hwaddr(mac)) {
    orvane_loginfo(kTag, "set_hwaddr %s: invalid MAC address", name);
    return -1;
  }
  ifreq ifr = make_ifreq(name);
  // The kernel compares this family with the device's own type, so the call is meant for
  // Ethernet-type interfaces.
  ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  unsigned char bytes[6];
  parse_mac(mac, bytes);
  std::memcpy(ifr.ifr_hwaddr.sa_data, bytes, sizeof bytes);
  return do_ioctl("set_hwaddr", name, SIOCSIFHWADDR, &ifr);
}

int set_mtu(const char *name, int mtu) {
  if (!check_name("set_mtu", name)) return -1;
  ifreq ifr = make_ifreq(name);
  ifr.ifr_mtu = mtu;
  return do_ioctl("set_mtu", name, SIOCSIFMTU, &ifr);
}

int get_mtu(const char *name) {
  ifreq ifr;
  // -1 covers an invalid name and a missing interface alike; neither is logged.
  return query(name, SIOCGIFMTU, &ifr) ? ifr.ifr_mtu : -1;
}

int set_txqueuelen(const char *name, int len) {
  if (!check_name("set_txqueuelen", name)) return -1;
  if (len < 0) return fail("set_txqueuelen", name, EINVAL);
  ifreq ifr = make_ifreq(name);
  ifr.ifr_qlen = len;
  return do_ioctl("set_txqueuelen", name, SIOCSIFTXQLEN, &ifr);
}

namespace {

// Names in the kernel's order (by index).  One that would not pass as a
// configuration value is left out, so that lists never carry it into rules
// or files.
std::vector<std::string> kernel_names(const char *prefix) {
  std::vector<std::pair<unsigned, std::string>> found;
  size_t plen = prefix ? std::strlen(prefix) : 0;
  if (struct if_nameindex *list = if_nameindex()) {
    // The array ends with an entry whose index is 0. Names are copied into strings, so the list
    // can be freed before sorting.
    for (struct if_nameindex *p = list; p->if_index; ++p) {
      if (!sv_valid_ifname(p->if_name)) continue;
      if (plen && std::strncmp(p->if_name, prefix, plen) != 0) continue;
      found.emplace_back(p->if_index, p->if_name);
    }
    if_freenameindex(list);
  }
  // Pairs compare by index first, which gives the kernel order; the name would decide only between
  // equal indexes.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto &f : found) names.push_back(std::move(f.second));
  return names;
}

// Blank-separated whole names that fit into size bytes.
char *join_names(char *buffer, size_t size, const std::vector<std::string> &names) {
  if (!buffer || !size) return buffer;
  buffer[0] = '\0';
  size_t used = 0;
  for (const std::string &n : names) {
    size_t need = n.size() + (used ? 1 : 0);
    // The extra 1 is for the terminator. With size 10, "eth0 eth1" just fits: 4 used, 5 needed, 1
    // to end. The first name that does not fit ends the list, even if a later one is shorter.
    if (used + need + 1 > size) break;
    std::snprintf(buffer + used, size - used, "%s%s", used ? " " : "", n.c_str());
    used += need;
  }
  return buffer;
}

}  // namespace

// From /sys/class/net (loopback at least, where sysfs is this namespace's):
// the kernel's own list (a link dump) carries every counter of every
// interface with it, many times the cost of a directory read.
std::vector<std::string> interface_names(const char *prefix) {
  std::vector<std::string> all = dir_entries("/sys/class/net");
  // An empty result means that sysfs gave nothing, so the kernel is asked instead. Its list comes
  // in index order and is sorted by name here.
  if (all.empty()) {
    std::vector<std::string> names = kernel_names(prefix);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string_view want = prefix ? prefix : "";
  std::vector<std::string> names;
  // An empty prefix matches every name; a name shorter than the prefix compares unequal and is
  // dropped.
  for (std::string &n : all)
    if (sv_valid_ifname(n) && n.compare(0, want.size(), want) == 0) names.push_back(std::move(n));
  return names;
}

char *getIfList(char *buffer, size_t size, const char *prefix) {
  return join_names(buffer, size, interface_names(prefix));
}

char *getIfListB(char *buffer, size_t size, const char *prefix, int bridges, int kernel_order,
                 int no_loopback) {
  // Either source has already applied the prefix and the name check, so the loop only has to drop
  // loopback and, when bridges is set, whatever is not a bridge.
  std::vector<std::string> names = kernel_order ? kernel_names(prefix) : interface_names(prefix);
  std::vector<std::string> kept;
  for (std::string &n : names) {
    if (no_loopback && n == "lo") continue;
    if (bridges && !isbridge(n.c_str())) continue;
    kept.push_back(std::move(n));
  }
  return join_names(buffer, size, kept);
}

// ---------------------------------------------------------------------------
// Addresses.

std::vector<std::string> interface_addresses(const char *ifname, int family) {
  std::vector<std::string> out;
  int index = ifindex_of(ifname);
  // A missing interface gives an empty list, the same as one without addresses.
  if (!index) return out;
  for (const nl::Address &a : nl::list_addresses(static_cast<unsigned>(index), family))
    out.push_back(a.text + "/" + std::to_string(a.prefixlen));
  return out;
}

char *get_ipfrominterface(const char *ifname, char *buffer) {
  if (!buffer) return buffer;
  buffer[0] = '\0';
  int index = ifindex_of(ifname);
  if (!index) return buffer;
  for (const nl::Address &a : nl::list_addresses(static_cast<unsigned>(index), AF_INET)) {
    std::snprintf(buffer, 19, "%s/%d", a.text.c_str(), a.prefixlen);
    break;
  }
  return buffer;
}

// Takes the first IPv4 address listed. On -1 the caller's address is unchanged.
int osl_ifaddr(const char *ifname, struct in_addr *address) {
  int index = ifindex_of(ifname);
  if (!address || !index) return -1;
  for (const nl::Address &a : nl::list_addresses(static_cast<unsigned>(index), AF_INET)) {
    std::memcpy(address, a.local, 4);
    return 0;
  }
  return -1;
}

char *getifaddr(char *buffer, size_t size, const char *ifname, int family, int linklocal) {
  int index = ifindex_of(ifname);
  if (!buffer || !size || !index || (family != AF_INET && family != AF_INET6)) return nullptr;
  for (const nl::Address &a : nl::list_addresses(static_cast<unsigned>(index), family)) {
    if (family == AF_INET6) {
      bool ll = a.scope == RT_SCOPE_LINK;
      // Scope numbers grow as the reach shrinks, so the second test drops host scope such as ::1.
      // The first one keeps either link-local or wider addresses, as asked. For IPv4 linklocal has
      // no effect.
      if ((linklocal != 0) != ll || a.scope > RT_SCOPE_LINK) continue;
      // A tentative address (duplicate detection still running) counts:
      // it is the interface's address a second later.
      if (a.flags & IFA_F_DADFAILED) continue;
    }
    // An address that does not fit gives null rather than a cut text that could read as another
    // address.
    if (a.text.size() >= size) return nullptr;
    std::snprintf(buffer, size, "%s", a.text.c_str());
    return buffer;
  }
  return nullptr;
}

char *getifaddr_any(const char *ifname, int family, char *buffer) {
  // An address of wider scope is preferred, and link-local is the fallback for IPv6. The buffer
  // must hold INET6_ADDRSTRLEN bytes, since that size is passed on for both families.
  if (getifaddr(buffer, INET6_ADDRSTRLEN, ifname, family, 0)) return buffer;
  if (family == AF_INET6) return getifaddr(buffer, INET6_ADDRSTRLEN, ifname, family, 1);
  return nullptr;
}

char *get_broadcast(const char *ip, const char *netmask, char *out) {
  if (!out) return out;
  out[0] = '\0';
  in_addr addr, mask;
  if (!parse_in4(ip, &addr) || !netmask || !sv_valid_netmask(netmask) ||
      inet_pton(AF_INET, netmask, &mask) != 1)
    return out;
  in_addr bcast;
  bcast.s_addr = addr.s_addr | ~mask.s_addr;
  inet_ntop(AF_INET, &bcast, out, INET_ADDRSTRLEN);
  return out;
}

char *get_broadcast(char *buf, size_t size, const char *netmask) {
  if (!buf || !size) return buf;
  char out[INET_ADDRSTRLEN];
  // The buffer is both input and output, so the address is copied out first. An invalid address or
  // netmask leaves it empty.
  std::string ip(buf);
  get_broadcast(ip.c_str(), netmask, out);
  std::snprintf(buf, size, "%s", out);
  return buf;
}

int getmask(const char *netmask) {
  in_addr mask;
  if (!netmask || !sv_valid_netmask(netmask) || inet_pton(AF_INET, netmask, &mask) != 1) return 0;
  return __builtin_popcount(ntohl(mask.s_addr));
}

namespace {

// "address[/prefix]" of either family into bytes; the prefix defaults to the
// full length.
bool parse_cidr(const char *cidr, int *family, unsigned char *bytes, int *prefix) {
  if (!cidr) return false;
  std::string text(cidr), addr = text;
  size_t slash = text.find('/');
  if (slash != std::string::npos) addr = text.substr(0, slash);
  // The address part alone decides the family; the whole text must then pass that family's prefix
  // check, so atoi below reads a checked number. The caller's bytes must have room for 16, the
  // IPv6 size.
  if (sv_valid_ipaddr(addr)) {
    if (slash != std::string::npos && !sv_valid_cidr(text)) return false;
    *family = AF_INET;
  } else if (sv_valid_ip6addr(addr)) {
    if (slash != std::string::npos && !sv_valid_cidr6(text)) return false;
    *family = AF_INET6;
  } else {
    return false;
  }
  *prefix = slash == std::string::npos ? (*family == AF_INET ? 32 : 128)
                                       : std::atoi(text.c_str() + slash + 1);
  return inet_pton(*family, addr.c_str(), bytes) == 1;
}

int change_cidr(bool add, const char *ifname, const char *cidr) {
  const char *what = add ? "ip_addr_add" : "ip_addr_del";
  if (!check_name(what, ifname)) return -1;
  int family = 0, prefix = 0;
  unsigned char bytes[16];
  if (!parse_cidr(cidr, &family, bytes, &prefix)) {
    orvane_loginfo(kTag, "%s %s: invalid address", what, ifname);
    return -1;
  }
  int index = ifindex_of(ifname);
  if (!index) return fail(what, ifname, ENODEV);
  const void *bcast = nullptr;
  in_addr b;
  if (add && family == AF_INET && prefix < 31) {
    uint32_t a;
    std::memcpy(&a, bytes, 4);
    uint32_t host = prefix ? ~0u >> prefix : ~0u;
    b.s_addr = a | htonl(host);
    bcast = &b;
  }
  int r = nl::change_address(add, static_cast<unsigned>(index), family, bytes, prefix, bcast);
  // The netlink call reports a negative errno value, which is turned positive for the log and
  // errno.
  return r ? fail(what, ifname, -r) : 0;
}

}  // namespace

int ip_addr_add(const char *ifname, const char *cidr) { return change_cidr(true, ifname, cidr); }
int ip_addr_del(const char *ifname, const char *cidr) { return change_cidr(false, ifname, cidr); }

int ip_addr_flush(const char *ifname, int family) {
  if (!check_name("ip_addr_flush", ifname)) return -1;
  int index = ifindex_of(ifname);
  if (!index) return fail("ip_addr_flush", ifname, ENODEV);
  int result = 0;
  // The list is taken once, before the first removal, so it can name addresses that are gone by
  // their turn. One failure does not stop the loop: the rest are still tried, and the result is -1
  // at the end.
  for (const nl::Address &a : nl::list_addresses(static_cast<unsigned>(index), family)) {
    int r = nl::change_address(false, a.ifindex, a.family, a.local, a.prefixlen, nullptr);
    // An address may go with another one (secondaries of a removed primary).
    if (r && r != -EADDRNOTAVAIL) result = fail("ip_addr_flush", ifname, -r);
  }
  return result;
}
