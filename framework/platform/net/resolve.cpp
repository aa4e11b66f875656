/*
 * Looks up an IPv4 address by sending DNS queries over UDP and parsing the replies. The resolver
 * file's text becomes a server list, and resolve_ipv4 walks that list in two rounds, giving each
 * attempt a share of the total time. Each attempt opens its own connected socket, sends one
 * question and feeds the datagrams that arrive to the parser. The parser's verdict steers the
 * rest: NotOurs keeps the attempt waiting, Failure moves on to the next server, and Address or
 * NoName ends the lookup. Nothing is cached or shared between lookups.
 */
#include "framework/platform/net/resolve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "framework/platform/files/fd.h"
#include "framework/platform/files/files.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"

namespace {

constexpr size_t kHeader = 12;
constexpr uint16_t kTypeA = 1, kTypeCname = 5, kClassIn = 1;
constexpr size_t kNameMax = 255;  // wire length, RFC 1035
// Together with kNameMax and kCnameChain, this bounds the work that one reply can cause.
constexpr int kPointerHops = 32;
constexpr int kCnameChain = 8;
constexpr size_t kMaxServers = 3;

using Clock = std::chrono::steady_clock;

// Reads a big-endian value; the caller must have checked that at + 1 lies inside the message. The
// casts keep bytes from 0x80 up from being sign-extended.
uint16_t u16(std::string_view m, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(m[at]) << 8) | static_cast<unsigned char>(m[at + 1]));
}

void put16(std::string &out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xff));
}

bool label_char(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; }

// The name lower-cased, without a trailing dot.
std::string normal_name(std::string_view name) {
  // Only one dot is dropped. The name "." becomes empty, which dns_query refuses.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  std::string out(name);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads the (possibly compressed) name at *pos into out, lower-cased and
// dotted; *pos moves past it.  false for anything malformed: a pointer that
// does not point backwards, too many pointers, a reserved label type, a
// label or name over its limit, a byte no host name has, or the end of the
// message.
bool read_name(std::string_view m, size_t *pos, std::string *out) {
  out->clear();
  // wire counts the encoded length and starts at 1 for the closing zero byte: "a.bc" takes 1 + 2 +
  // 3 = 6.
  size_t p = *pos, wire = 1;
  bool jumped = false;
  for (int hops = 0;;) {
    if (p >= m.size()) return false;
    unsigned char len = static_cast<unsigned char>(m[p]);
    if ((len & 0xc0) == 0xc0) {
      if (p + 1 >= m.size() || ++hops > kPointerHops) return false;
      // The low 14 bits are an offset from the start of the message: bytes c0 0c give 12, the
      // first byte after the header.
      size_t target = static_cast<size_t>(((len & 0x3f) << 8) | static_cast<unsigned char>(m[p + 1]));
      // Pointing backwards does not by itself rule out a loop: a pointer at 20 may lead to 12,
      // where a seven-letter label ends at 20 again. The hop count and the wire limit stop that.
      if (target >= p) return false;
      // Only the first pointer sets *pos, because the enclosing record goes on right after its two
      // bytes, wherever the name itself continues.
      if (!jumped) *pos = p + 2;
      jumped = true;
      p = target;
      continue;
    }
    if (len & 0xc0) return false;
    if (len == 0) break;
    wire += len + 1u;
    // With the top two bits clear, len is at most 63, so the label limit needs no test of its own.
    if (wire > kNameMax || p + 1 + len > m.size()) return false;
    if (!out->empty()) out->push_back('.');
    for (size_t i = p + 1; i <= p + len; i++) {
      unsigned char c = static_cast<unsigned char>(m[i]);
      // This also refuses a dot inside a label, which would make one label look like two in the
      // dotted text.
      if (!label_char(c)) return false;
      out->push_back(static_cast<char>(std::tolower(c)));
    }
    p += 1 + len;
  }
  if (!jumped) *pos = p + 1;
  return true;
}

// Holds offsets into the message rather than a copy of the data, since a CNAME's data may contain
// pointers that make sense only against the whole message.
struct Record {
  std::string owner;
  uint16_t type = 0, klass = 0;
  size_t data = 0, length = 0;  // where its data is, and how long
};

bool read_record(std::string_view m, size_t *pos, Record *r) {
  // Ten fixed bytes follow the owner name: type, class, a four-byte TTL (not used) and the data
  // length.
  if (!read_name(m, pos, &r->owner) || *pos + 10 > m.size()) return false;
  r->type = u16(m, *pos);
  r->klass = u16(m, *pos + 2);
  r->length = u16(m, *pos + 8);
  r->data = *pos + 10;
  if (r->data + r->length > m.size()) return false;
  *pos = r->data + r->length;
  return true;
}

DnsReply verdict(DnsVerdict v) { return DnsReply{v, Ipv4{}}; }

// The answer section: the first A record of the name, following CNAMEs.
DnsReply read_answers(std::string_view m, size_t pos, unsigned count, std::string target) {
  int chain = 0;
  for (unsigned i = 0; i < count; i++) {
    Record r;
    if (!read_record(m, &pos, &r)) return verdict(DnsVerdict::Failure);
    if (r.klass != kClassIn || r.owner != target) continue;
    if (r.type == kTypeCname) {
      size_t at = r.data;
      std::string next;
      // The target name must start and (but for pointers) end inside the record.
      if (++chain > kCnameChain || !read_name(m, &at, &next) || at > r.data + r.length)
        return verdict(DnsVerdict::Failure);
      target = next;
    } else if (r.type == kTypeA) {
      if (r.length != 4) return verdict(DnsVerdict::Failure);
      uint32_t v = 0;
      for (size_t k = 0; k < 4; k++) v = (v << 8) | static_cast<unsigned char>(m[r.data + k]);
      return DnsReply{DnsVerdict::Address, Ipv4{v}};
    }
  }
  // Reached with no records at all, or when the name or its alias has no A record among them.
  return verdict(DnsVerdict::NoName);
}

uint16_t random_id() {
  uint16_t id = 0;
  // GRND_NONBLOCK returns at once when the kernel's random pool is not ready, as early in boot;
  // the clock and process id then supply the number.
  if (getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id))
    id = static_cast<uint16_t>(Clock::now().time_since_epoch().count() ^ getpid());
  return id;
}

// A socket connected to the server (so that only its datagrams arrive).
int connect_to(const DnsServer &s) {
  sockaddr_storage sa{};
  socklen_t len = 0;
  if (auto v4 = Ipv4::parse(s.address)) {
    auto *in = reinterpret_cast<sockaddr_in *>(&sa);
    in->sin_family = AF_INET;
    in->sin_port = htons(s.port);
    // Ipv4 keeps its value in host byte order, the socket address in network order.
    in->sin_addr.s_addr = htonl(v4->value);
    len = sizeof *in;
  } else if (auto v6 = Ipv6::parse(s.address)) {
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&sa);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(s.port);
    std::memcpy(&in6->sin6_addr, v6->bytes.data(), 16);
    len = sizeof *in6;
  } else {
    return -1;
  }
  int fd = socket(sa.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Connecting a UDP socket sends nothing, but it also lets an ICMP refusal surface as an error on
  // the socket, so ask() need not wait out its time.
  if (connect(fd, reinterpret_cast<sockaddr *>(&sa), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One question to one server, waiting until `until` for its answer.
DnsReply ask(const DnsServer &server, std::string_view name, Clock::time_point until) {
  Fd sock(connect_to(server));
  if (sock.fd < 0) return verdict(DnsVerdict::Failure);
  uint16_t id = random_id();
  std::string query = dns_query(id, name);
  if (send(sock.fd, query.data(), query.size(), 0) != static_cast<ssize_t>(query.size()))
    return verdict(DnsVerdict::Failure);
  char buf[4096];
  for (;;) {
    // Recomputed on every pass, so stray datagrams and signals cannot stretch the wait. Less than
    // a whole millisecond left counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return verdict(DnsVerdict::Failure);
    pollfd pfd{sock.fd, POLLIN, 0};
    int n = poll(&pfd, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return verdict(DnsVerdict::Failure);
    // MSG_TRUNC makes recv return the datagram's real length even when it exceeds the buffer,
    // which is how a cut reply is noticed below.
    ssize_t got = recv(sock.fd, buf, sizeof buf, MSG_TRUNC);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return verdict(DnsVerdict::Failure);  // refused (ICMP) and the like
    }
    if (static_cast<size_t>(got) > sizeof buf) return verdict(DnsVerdict::Failure);  // cut
    DnsReply reply = parse_dns_reply(std::string_view(buf, static_cast<size_t>(got)), id, name);
    if (reply.verdict != DnsVerdict::NotOurs) return reply;
  }
}

}  // namespace

std::vector<DnsServer> parse_resolv_conf(std::string_view text) {
  std::vector<DnsServer> servers;
  for (std::string_view line : split_fields(text, '\n')) {
    std::vector<std::string> words = split_words(line, " \t\r");
    if (words.size() < 2 || words[0] != "nameserver") continue;
    // A skipped address does not count towards the limit of three.
    if (!Ipv4::parse(words[1]) && !Ipv6::parse(words[1])) continue;
    servers.push_back(DnsServer{words[1], 53});
    if (servers.size() == kMaxServers) break;
  }
  return servers;
}

std::vector<DnsServer> system_dns_servers() {
  std::string text;
  // A file that is readable but names no usable server also falls through to /etc/resolv.conf.
  if (read_trusted("/tmp/resolv.conf", &text)) {
    std::vector<DnsServer> servers = parse_resolv_conf(text);
    if (!servers.empty()) return servers;
  }
  // On a router /etc/resolv.conf is a link to the file above: a link is not
  // followed into /tmp again.
  struct stat st;
  if (lstat("/etc/resolv.conf", &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return parse_resolv_conf(file_to_string("/etc/resolv.conf"));
}

std::string dns_query(uint16_t id, std::string_view name) {
  if (!sv_valid_domain(name)) return std::string();
  std::string n = normal_name(name);
  // The encoded form is two bytes longer than the text: each dot turns into a length byte, and the
  // first length byte and the closing zero are extra. That leaves 253 characters for the name.
  if (n.empty() || n.size() + 2 > kNameMax) return std::string();
  std::string out;
  put16(out, id);
  put16(out, 0x0100);  // a standard query, recursion desired
  put16(out, 1);
  // The answer, authority and additional counts are zero in a query.
  for (int i = 0; i < 3; i++) put16(out, 0);
  for (const std::string &label : split_words(n, ".")) {
    if (label.size() > 63) return std::string();
    out.push_back(static_cast<char>(label.size()));
    out += label;
  }
  out.push_back('\0');
  put16(out, kTypeA);
  put16(out, kClassIn);
  return out;
}

DnsReply parse_dns_reply(std::string_view m, uint16_t id, std::string_view name) {
  if (m.size() < kHeader || u16(m, 0) != id) return verdict(DnsVerdict::NotOurs);
  uint16_t flags = u16(m, 2);
  if (!(flags & 0x8000)) return verdict(DnsVerdict::NotOurs);  // a query, not a reply
  if (u16(m, 4) != 1) return verdict(DnsVerdict::Failure);
  size_t pos = kHeader;
  std::string asked;
  if (!read_name(m, &pos, &asked) || pos + 4 > m.size()) return verdict(DnsVerdict::Failure);
  // Both names are compared in normal form, so "Example.COM." matches "example.com".
  if (asked != normal_name(name) || u16(m, pos) != kTypeA || u16(m, pos + 2) != kClassIn)
    return verdict(DnsVerdict::NotOurs);
  pos += 4;
  if (flags & 0x0200) return verdict(DnsVerdict::Failure);  // truncated
  // The opcode, which is 0 for a standard query.
  if (((flags >> 11) & 0xf) != 0) return verdict(DnsVerdict::Failure);
  unsigned rcode = flags & 0xf;
  // Code 3 is NXDOMAIN and settles the lookup; any other error, such as SERVFAIL, leaves the next
  // server to be asked.
  if (rcode == 3) return verdict(DnsVerdict::NoName);
  if (rcode != 0) return verdict(DnsVerdict::Failure);
  return read_answers(m, pos, u16(m, 6), normal_name(name));
}

std::optional<Ipv4> resolve_ipv4(std::string_view name, const std::vector<DnsServer> &servers,
                                 int timeout_ms) {
  // Building a trial query checks the name once, so ask() never sends an empty datagram for a name
  // that does not fit.
  if (servers.empty() || dns_query(0, name).empty() || timeout_ms <= 0) return std::nullopt;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // An even share of two rounds, but at least 200 ms: 3000 ms and three servers give 500 ms each.
  // With 600 ms the share of 100 is raised to 200, so silent servers use up the time within the
  // first round.
  auto per_try = std::chrono::milliseconds(std::max<int>(200, timeout_ms / static_cast<int>(2 * servers.size())));
  // UDP does not resend, so the second round covers a lost query or reply.
  for (int round = 0; round < 2; round++) {
    for (const DnsServer &server : servers) {
      auto now = Clock::now();
      if (now >= deadline) return std::nullopt;
      DnsReply reply = ask(server, name, std::min(deadline, now + per_try));
      if (reply.verdict == DnsVerdict::Address) return reply.address;
      if (reply.verdict == DnsVerdict::NoName) return std::nullopt;
    }
  }
  return std::nullopt;
}
