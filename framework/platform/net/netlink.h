// A small rtnetlink client: one socket, one request at a time, answers read
// until the kernel's acknowledgement or the end of a dump.  Used for the
// address calls; everything else about interfaces goes through ioctl.
#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nl {

// A request being built: header, a fixed body, then attributes.
class Request {
 public:
  Request(uint16_t type, uint16_t flags);
  template <typename T>
  T *body() {
    return reinterpret_cast<T *>(put_body(sizeof(T)));
  }
  void attr(uint16_t type, const void *data, size_t len);
  nlmsghdr *header() { return reinterpret_cast<nlmsghdr *>(buf_.data()); }

 private:
  void *put_body(size_t len);
  std::vector<unsigned char> buf_;
};

class Socket {
 public:
  Socket();
  ~Socket();
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  bool ok() const { return fd_ >= 0; }
  // Sends a request that asks for an acknowledgement: 0, or -errno.
  int call(Request &req);
  // Sends a dump request and hands every answer to cb: 0, or -errno.
  int dump(Request &req, const std::function<void(const nlmsghdr *)> &cb);

 private:
  int send(Request &req);
  int exchange(Request &req, const std::function<void(const nlmsghdr *)> *cb);
  int fd_ = -1;
  uint32_t seq_ = 0;
};

// One interface address as the kernel lists it.
struct Address {
  int family = 0;
  int prefixlen = 0;
  int scope = 0;
  unsigned ifindex = 0;
  uint32_t flags = 0;
  unsigned char local[16] = {};  // IFA_LOCAL, or IFA_ADDRESS when absent
  std::string text;              // local as text
};

// Addresses of the interface (0: every interface) of the family (0: both),
// in the kernel's order.  Empty on error.
std::vector<Address> list_addresses(unsigned ifindex, int family);
// Adds (replacing an equal one) or removes an address.  broadcast may be
// null.  0, or -errno.
int change_address(bool add, unsigned ifindex, int family, const void *addr, int prefixlen,
                   const void *broadcast);

}  // namespace nl
