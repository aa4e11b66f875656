// Generic netlink: the family lookup through the controller, requests and
// dumps, and the bounded attribute parser.
#include "framework/platform/wireless/unl.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Limits a message being built in nla_put and sizes the receive buffer in unl_request.
constexpr size_t kMaxMessage = 65536;
constexpr size_t kAlign = NLA_ALIGNTO;
// Rounds up to the next multiple of 4, the netlink attribute alignment: 5 becomes 8 and 8 stays 8.
// The mask works because the alignment is a power of two.
size_t align(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

int send_msg(unl *h, nl_msg &msg) {
  nlmsghdr *hdr = msg.header();
  // A fresh number per request lets handle_batch tell its replies from leftovers of an earlier
  // exchange.
  hdr->nlmsg_seq = ++h->seq;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t n = sendto(h->fd, hdr, hdr->nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel);
  return n == static_cast<ssize_t>(hdr->nlmsg_len) ? 0 : -errno;
}

// One datagram of replies: 1 when the exchange is over (result set), 0 to
// read on.  A reply that is not ours (another sequence number) is passed by.
int handle_batch(const unl *h, const char *data, size_t left, const unl_callback &cb, int *result) {
  for (const nlmsghdr *r = reinterpret_cast<const nlmsghdr *>(data); NLMSG_OK(r, left); r = NLMSG_NEXT(r, left)) {
    if (r->nlmsg_seq != h->seq) continue;
    if (r->nlmsg_type == NLMSG_DONE) return *result = 0, 1;
    if (r->nlmsg_type == NLMSG_ERROR) {
      // The error field may be read only when the message is long enough to hold it.
      if (r->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return *result = -EIO, 1;
      *result = static_cast<const nlmsgerr *>(NLMSG_DATA(r))->error;
      return 1;  // an error, or the acknowledgement of a plain request
    }
    // An empty std::function would throw when called, so callers that want no replies may pass
    // one.
    if (cb) cb(r);
    // A reply without the multi flag is the whole answer. An acknowledgement still queued behind
    // it carries this sequence number, so the next request skips it.
    if (!(r->nlmsg_flags & NLM_F_MULTI)) return *result = 0, 1;
  }
  return 0;
}

}  // namespace

unl::~unl() { unl_free(this); }

void unl_free(unl *h) {
  if (h->fd >= 0) close(h->fd);
  // Marks the handle closed, so that the destructor after an explicit unl_free does not close the
  // descriptor twice.
  h->fd = -1;
}

NlMsg genl_msg(uint16_t family, uint8_t command, uint16_t flags) {
  NlMsg msg(new nl_msg);
  msg->buf.assign(NLMSG_HDRLEN + GENL_HDRLEN, 0);
  nlmsghdr *hdr = msg->header();
  hdr->nlmsg_len = static_cast<uint32_t>(msg->buf.size());
  hdr->nlmsg_type = family;
  hdr->nlmsg_flags = flags;
  genlmsghdr *g = static_cast<genlmsghdr *>(NLMSG_DATA(hdr));
  g->cmd = command;
  g->version = 1;
  return msg;
}

NlMsg unl_genl_msg(const unl *h, uint8_t command, bool dump) {
  return genl_msg(h->family, command, static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | (dump ? NLM_F_DUMP : 0)));
}

int nla_put(nl_msg *msg, int type, size_t length, const void *data) {
  size_t at = msg->buf.size(), total = NLA_HDRLEN + length;
  // The payload limit is tested first, which keeps the sum after it from overflowing. The largest
  // payload is 65535 - 4 = 65531 bytes.
  if (length > 0xffff - NLA_HDRLEN || at + align(total) > kMaxMessage) return -1;
  msg->buf.resize(at + align(total), 0);
  // Taken after the resize, which may move the buffer. Pointers into the message from before a put
  // are stale.
  nlattr *a = reinterpret_cast<nlattr *>(msg->buf.data() + at);
  a->nla_type = static_cast<uint16_t>(type);
  // The length leaves out the padding: a 5-byte payload gives nla_len 9 but takes up 12 bytes.
  a->nla_len = static_cast<uint16_t>(total);
  if (length) std::memcpy(msg->buf.data() + at + NLA_HDRLEN, data, length);
  msg->header()->nlmsg_len = static_cast<uint32_t>(msg->buf.size());
  return 0;
}

int nla_put_u32(nl_msg *msg, int type, uint32_t value) { return nla_put(msg, type, sizeof value, &value); }

// Returns an offset and not a pointer because later puts may move the buffer.
long nla_nest_start(nl_msg *msg, int type) {
  long at = static_cast<long>(msg->buf.size());
  return nla_put(msg, type | NLA_F_NESTED, 0, nullptr) == 0 ? at : -1;
}

void nla_nest_end(nl_msg *msg, long start) {
  if (start < 0) return;
  // Counts the nest's own header and what was added since: a nest holding one u32 is 4 + 8 = 12
  // bytes.
  size_t len = msg->buf.size() - static_cast<size_t>(start);
  nlattr *a = reinterpret_cast<nlattr *>(msg->buf.data() + start);
  a->nla_len = static_cast<uint16_t>(len > 0xffff ? 0xffff : len);
}

// The by-value parameter owns the message and frees it on return.
void nlmsg_free(NlMsg) {}

// Takes over the message and blocks until the exchange ends. The reply given to the callback
// points into the local buffer, so it is valid only during that call; copy what must outlive it.
int unl_request(unl *h, NlMsg msg, const unl_callback &cb) {
  if (!msg || h->fd < 0) return -EBADF;
  if (int r = send_msg(h, *msg)) return r;
  std::vector<char> buf(kMaxMessage);
  while (true) {
    ssize_t n = recv(h->fd, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? -errno : -EIO;
    int result = 0;
    if (handle_batch(h, buf.data(), static_cast<size_t>(n), cb, &result)) return result;
  }
}

int unl_genl_init(unl *h, const char *family) {
  unl_free(h);
  h->fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
  if (h->fd < 0) return -errno;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (bind(h->fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
    // Saved before unl_free, since close may change errno.
    int e = -errno;
    unl_free(h);
    return e;
  }
  NlMsg msg = genl_msg(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, NLM_F_REQUEST | NLM_F_ACK);
  nla_put(msg.get(), CTRL_ATTR_FAMILY_NAME, std::strlen(family) + 1, family);
  uint16_t id = 0;
  int r = unl_request(h, std::move(msg), [&](const nlmsghdr *reply) {
    const nlattr *tb[CTRL_ATTR_MAX + 1];
    nla_policy policy[CTRL_ATTR_MAX + 1] = {};
    policy[CTRL_ATTR_FAMILY_ID].type = NLA_U16;
    if (nla_parse(tb, CTRL_ATTR_MAX, genlmsg_attrdata(reply), genlmsg_attrlen(reply), policy) == 0 &&
        tb[CTRL_ATTR_FAMILY_ID])
      id = nla_get_u16(tb[CTRL_ATTR_FAMILY_ID]);
  });
  // 0 means that no reply carried a family id.
  if (r == 0 && !id) r = -ENOENT;
  if (r != 0) {
    // A failed init leaves fd at -1, so later requests on the handle return -EBADF.
    unl_free(h);
    return r;
  }
  h->family = id;
  return 0;
}

const nlattr *genlmsg_attrdata(const nlmsghdr *reply) {
  if (genlmsg_attrlen(reply) == 0) return nullptr;
  return reinterpret_cast<const nlattr *>(reinterpret_cast<const char *>(reply) + NLMSG_HDRLEN + GENL_HDRLEN);
}

int genlmsg_attrlen(const nlmsghdr *reply) {
  size_t head = NLMSG_HDRLEN + GENL_HDRLEN;
  return reply && reply->nlmsg_len > head ? static_cast<int>(reply->nlmsg_len - head) : 0;
}

namespace {

// Needs nla_len to cover the header, which nla_parse checks first; otherwise the subtraction would
// wrap. Integer types set a minimum, so longer payloads pass.
bool fits_policy(const nlattr *a, const nla_policy &p) {
  size_t len = a->nla_len - NLA_HDRLEN;
  switch (p.type) {
    case NLA_U8:
      return len >= 1;
    case NLA_U16:
      return len >= 2;
    case NLA_U32:
      return len >= 4;
    case NLA_U64:
      return len >= 8;
    case NLA_NESTED:
      return len == 0 || len >= NLA_HDRLEN;
    case NLA_FLAG:
      return len == 0;
    case NLA_STRING:
    case NLA_UNSPEC:
      return len >= p.minlen;
  }
  return true;
}

}  // namespace

int nla_parse(const nlattr *table[], int maxtype, const nlattr *head, int length, const nla_policy *policy) {
  // Cleared before the walk, so a null entry means the type was not seen.
  for (int i = 0; i <= maxtype; i++) table[i] = nullptr;
  const unsigned char *at = reinterpret_cast<const unsigned char *>(head);
  size_t left = head && length > 0 ? static_cast<size_t>(length) : 0;
  while (left >= NLA_HDRLEN) {
    const nlattr *a = reinterpret_cast<const nlattr *>(at);
    if (a->nla_len < NLA_HDRLEN || a->nla_len > left) break;
    // Strips the nested and byte-order flag bits, so a nest is filed under its plain type.
    int type = a->nla_type & NLA_TYPE_MASK;
    if (type <= maxtype) {
      if (policy && !fits_policy(a, policy[type])) return -1;
      table[type] = a;
    }
    size_t step = align(a->nla_len);
    // The last attribute may come without its padding: 6 bytes left and a step of 8 would make
    // left wrap around.
    if (step >= left) break;
    at += step;
    left -= step;
  }
  return 0;
}

int nla_parse_nested(const nlattr *table[], int maxtype, const nlattr *nest, const nla_policy *policy) {
  return nla_parse(table, maxtype, static_cast<const nlattr *>(nla_data(nest)), nla_len(nest), policy);
}

const void *nla_data(const nlattr *a) { return reinterpret_cast<const char *>(a) + NLA_HDRLEN; }
int nla_len(const nlattr *a) { return a->nla_len > NLA_HDRLEN ? a->nla_len - NLA_HDRLEN : 0; }

namespace {
template <typename T>
T get(const nlattr *a) {
  T v = 0;
  // Payloads are only 4-byte aligned, so a 64-bit value is copied rather than read in place.
  if (a && static_cast<size_t>(nla_len(a)) >= sizeof v) std::memcpy(&v, nla_data(a), sizeof v);
  return v;
}
}  // namespace

uint8_t nla_get_u8(const nlattr *a) { return get<uint8_t>(a); }
uint16_t nla_get_u16(const nlattr *a) { return get<uint16_t>(a); }
uint32_t nla_get_u32(const nlattr *a) { return get<uint32_t>(a); }
uint64_t nla_get_u64(const nlattr *a) { return get<uint64_t>(a); }
