// rtnetlink requests for interface addresses.
#include "framework/platform/net/netlink.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nl {

namespace {

constexpr size_t kAlign = 4;
// Rounds up to the next multiple of 4, as netlink pads bodies and attributes: 5 becomes 8, while 8
// stays 8.
size_t align(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

// The buffer starts as a zeroed header alone, and nlmsg_len is kept equal to the buffer size after
// each addition. NLM_F_REQUEST is set here for every caller, since the kernel acts only on
// messages that carry it.
Request::Request(uint16_t type, uint16_t flags) : buf_(NLMSG_HDRLEN, 0) {
  buf_.reserve(512);
  nlmsghdr *h = header();
  h->nlmsg_len = NLMSG_HDRLEN;
  h->nlmsg_type = type;
  h->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
}

// The returned pointer leads into buf_, so a later addition that outgrows the reserved space would
// leave it dangling. Fill in the body before adding attributes, as both callers here do.
void *Request::put_body(size_t len) {
  size_t at = buf_.size();
  buf_.resize(at + align(len), 0);
  header()->nlmsg_len = static_cast<uint32_t>(buf_.size());
  return buf_.data() + at;
}

void Request::attr(uint16_t type, const void *data, size_t len) {
  size_t at = buf_.size();
  buf_.resize(at + align(RTA_LENGTH(len)), 0);
  rtattr *rta = reinterpret_cast<rtattr *>(buf_.data() + at);
  rta->rta_type = type;
  // rta_len counts the attribute header and the data but not the padding, while the buffer grows
  // by the padded size. An IPv4 address gives 4 + 4 = 8 for both.
  rta->rta_len = static_cast<unsigned short>(RTA_LENGTH(len));
  std::memcpy(RTA_DATA(rta), data, len);
  header()->nlmsg_len = static_cast<uint32_t>(buf_.size());
}

Socket::Socket() {
  fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd_ < 0) return;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  // Binding with port id 0 lets the kernel choose a unique one. On failure fd_ goes back to -1, so
  // ok() reports it and the destructor does not close the descriptor twice.
  if (bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

Socket::~Socket() {
  if (fd_ >= 0) close(fd_);
}

int Socket::send(Request &req) {
  if (fd_ < 0) return -EBADF;
  nlmsghdr *h = req.header();
  // Each request gets a new sequence number; exchange() uses it to tell this request's answers
  // from others.
  h->nlmsg_seq = ++seq_;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t n = sendto(fd_, h, h->nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel);
  return n == static_cast<ssize_t>(h->nlmsg_len) ? 0 : -errno;
}

int Socket::dump(Request &req, const std::function<void(const nlmsghdr *)> &cb) {
  return exchange(req, &cb);
}

// Reads answers until the end of a dump (cb given) or the acknowledgement.
// (NLM_F_DUMP shares its bits with NLM_F_REPLACE and NLM_F_EXCL, so the
// request's flags cannot tell which of the two to wait for.)
int Socket::exchange(Request &req, const std::function<void(const nlmsghdr *)> *cb) {
  if (int r = send(req)) return r;
  std::vector<char> buf(32768);
  while (true) {
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? -errno : -EIO;
    size_t left = static_cast<size_t>(n);
    // One datagram can hold several messages, and a dump can span several datagrams, hence the two
    // loops.
    for (nlmsghdr *h = reinterpret_cast<nlmsghdr *>(buf.data()); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != seq_) continue;
      if (h->nlmsg_type == NLMSG_DONE) return 0;
      // The acknowledgement is an NLMSG_ERROR with error 0. It ends a call(), but a dump goes on
      // until NLMSG_DONE; a nonzero error, already negative, ends both.
      if (h->nlmsg_type == NLMSG_ERROR) {
        const nlmsgerr *e = static_cast<const nlmsgerr *>(NLMSG_DATA(h));
        if (e->error || !cb) return e->error;
        continue;
      }
      if (cb) (*cb)(h);
    }
  }
}

int Socket::call(Request &req) {
  // Without this flag the kernel stays silent on success, and exchange() would block in recv().
  req.header()->nlmsg_flags |= NLM_F_ACK;
  return exchange(req, nullptr);
}

std::vector<Address> list_addresses(unsigned ifindex, int family) {
  std::vector<Address> out;
  Socket sock;
  if (!sock.ok()) return out;
  Request req(RTM_GETADDR, NLM_F_DUMP);
  ifaddrmsg *body = req.body<ifaddrmsg>();
  body->ifa_family = static_cast<unsigned char>(family);
  int r = sock.dump(req, [&](const nlmsghdr *h) {
    if (h->nlmsg_type != RTM_NEWADDR) return;
    const ifaddrmsg *ifa = static_cast<const ifaddrmsg *>(NLMSG_DATA(h));
    // The request names only the family, so the choice of interface is made here.
    if ((ifindex && ifa->ifa_index != ifindex) || (family && ifa->ifa_family != family)) return;
    if (ifa->ifa_family != AF_INET && ifa->ifa_family != AF_INET6) return;
    Address a;
    a.family = ifa->ifa_family;
    a.prefixlen = ifa->ifa_prefixlen;
    a.scope = ifa->ifa_scope;
    a.ifindex = ifa->ifa_index;
    a.flags = ifa->ifa_flags;
    size_t alen = a.family == AF_INET ? 4 : 16;
    bool have_local = false, have = false;
    int len = static_cast<int>(IFA_PAYLOAD(h));
    for (const rtattr *rta = IFA_RTA(ifa); RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
      if (RTA_PAYLOAD(rta) < alen) continue;
      // On a point-to-point link IFA_ADDRESS is the peer and IFA_LOCAL our own address. have_local
      // makes IFA_LOCAL win whichever of the two comes first.
      if (rta->rta_type == IFA_LOCAL || (rta->rta_type == IFA_ADDRESS && !have_local)) {
        std::memcpy(a.local, RTA_DATA(rta), alen);
        have = true;
        have_local = have_local || rta->rta_type == IFA_LOCAL;
      } else if (rta->rta_type == IFA_FLAGS && RTA_PAYLOAD(rta) >= 4) {
        std::memcpy(&a.flags, RTA_DATA(rta), 4);
      }
    }
    if (!have) return;
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(a.family, a.local, text, sizeof text)) return;
    a.text = text;
    out.push_back(a);
  });
  // A dump that failed midway must not pass for a complete, shorter list.
  if (r != 0) out.clear();
  return out;
}

int change_address(bool add, unsigned ifindex, int family, const void *addr, int prefixlen,
                   const void *broadcast) {
  Socket sock;
  if (!sock.ok()) return -errno;
  // With create and replace together, adding an address that is already there updates it instead
  // of failing with EEXIST.
  Request req(add ? RTM_NEWADDR : RTM_DELADDR, add ? NLM_F_CREATE | NLM_F_REPLACE : 0);
  ifaddrmsg *body = req.body<ifaddrmsg>();
  body->ifa_family = static_cast<unsigned char>(family);
  body->ifa_prefixlen = static_cast<unsigned char>(prefixlen);
  body->ifa_index = ifindex;
  size_t alen = family == AF_INET ? 4 : 16;
  req.attr(IFA_LOCAL, addr, alen);
  // The same value as IFA_LOCAL, which makes this an ordinary address without a separate peer.
  req.attr(IFA_ADDRESS, addr, alen);
  if (broadcast && family == AF_INET) req.attr(IFA_BROADCAST, broadcast, alen);
  return sock.call(req);
}

}  // namespace nl
