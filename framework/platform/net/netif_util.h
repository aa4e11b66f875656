// Pieces shared by the interface, bridge and route calls.
#pragma once

#include <net/if.h>

#include <string>

namespace netif_detail {

extern const char kTag[];  // log tag of every interface call

// A datagram socket for interface ioctls, closed on scope exit.
struct IoctlSocket {
  int fd;
  IoctlSocket();
  ~IoctlSocket();
  IoctlSocket(const IoctlSocket &) = delete;
  IoctlSocket &operator=(const IoctlSocket &) = delete;
};

// True when name is a valid interface name; otherwise logs
// "<what>: invalid interface name" and returns false.
bool check_name(const char *what, const char *name);
// ifreq with the (already checked) name filled in.
ifreq make_ifreq(const char *name);
// Runs one ioctl on a fresh socket; logs "<what> <name>: <error>" and
// returns -1 on failure.
int do_ioctl(const char *what, const char *name, unsigned long request, ifreq *ifr);
// Logs "<what> <name>: <strerror(err)>" and returns -1.
int fail(const char *what, const char *name, int err);
// Path /sys/class/net/<name>/<leaf> (name already checked).
std::string sys_path(const char *name, const char *leaf);

}  // namespace netif_detail
