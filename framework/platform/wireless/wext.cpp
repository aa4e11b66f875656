// Wireless-extension requests: small answers travel inside the request,
// larger ones through the caller's buffer.
#include "framework/platform/wireless/wext.h"

#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>

#include "framework/platform/files/fd.h"
#include "framework/platform/text/validate.h"

int do80211priv(const char *ifname, int request, void *buffer, size_t length) {
  // The request's length field has 16 bits, hence the upper limit.
  if (!ifname || !sv_valid_ifname(ifname) || !buffer || length > 0xffff) return -1;
  Fd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (s.fd < 0) return -1;
  iwreq req{};
  std::strncpy(req.ifr_name, ifname, IFNAMSIZ - 1);
  // Up to 15 bytes travel in the request's own 16-byte name field; from 16 bytes on the driver
  // gets a pointer to the caller's buffer.
  bool inline_answer = length < IFNAMSIZ;
  if (inline_answer) {
    std::memcpy(req.u.name, buffer, length);
  } else {
    req.u.data.pointer = buffer;
    req.u.data.length = static_cast<__u16>(length);
  }
  if (ioctl(s.fd, static_cast<unsigned long>(request), &req) < 0) return -1;
  if (inline_answer) {
    std::memcpy(buffer, req.u.name, length);
    return static_cast<int>(length);
  }
  // The driver may report more than the buffer holds, so the count is capped at length.
  return req.u.data.length > length ? static_cast<int>(length) : req.u.data.length;
}
