// The DNS query of our own: the query's bytes, a table of hostile and broken
// answers, and whole lookups against small servers on loopback (wrong ids
// first, silent and failing servers, NXDOMAIN).  The lookup against a real
// dnsmasq in a namespace is the system test wan_resolve.sh.
#include "framework/platform/net/resolve.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace {

// --- building messages ------------------------------------------------------

std::string u16(unsigned v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }

// Writes each label after a length byte and ends with a zero byte: "vpn.isp.net" becomes 3 vpn 3
// isp 3 net 0, 13 bytes. A final dot adds nothing, and labels are not checked, so broken names can
// be built too.
std::string wire_name(const std::string &dotted) {
  std::string out;
  size_t pos = 0;
  while (pos < dotted.size()) {
    size_t dot = dotted.find('.', pos);
    if (dot == std::string::npos) dot = dotted.size();
    out.push_back(static_cast<char>(dot - pos));
    out += dotted.substr(pos, dot - pos);
    pos = dot + 1;
  }
  return out + std::string(1, '\0');
}

// Twelve bytes: id, flags and four counts, of which the last two, authority and additional
// records, stay zero.
std::string header(unsigned id, unsigned flags, unsigned qd, unsigned an) {
  return u16(id) + u16(flags) + u16(qd) + u16(an) + u16(0) + u16(0);
}

std::string question(const std::string &name, unsigned type = 1) { return wire_name(name) + u16(type) + u16(1); }

// The four fixed bytes are the time to live, 0x0e10 or 3600 seconds. The length field always fits
// data; cases that need a false length put the record together by hand.
std::string rr(const std::string &owner_wire, unsigned type, const std::string &data, unsigned klass = 1) {
  return owner_wire + u16(type) + u16(klass) + std::string("\0\0\x0e\x10", 4) + u16(data.size()) + data;
}

std::string a_data(int a, int b, int c, int d) {
  return std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
}

const char kName[] = "vpn.isp.net";
// The two top bits mark a compression pointer and the rest is the offset, 12, right after the
// header.
const std::string kPtr = "\xc0\x0c";  // the question's name
// 0x8180 is a reply without error, with recursion desired and available. The last hex digit is the
// result code, so 0x8182 is SERVFAIL, 0x8183 NXDOMAIN and 0x8185 REFUSED; 0x8380 has the
// truncation bit set.
constexpr unsigned kId = 0x1234, kOk = 0x8180;

// count goes into the header without being compared with records, so a case can announce more
// answers than it holds.
std::string answer(const std::string &records, unsigned count, unsigned flags = kOk) {
  return header(kId, flags, 1, count) + question(kName) + records;
}

TEST(Resolve, QueryBytes) {
  // The flags 0x0100 ask for recursion. The final dot of the name leaves no trace in the bytes.
  EXPECT_EQ(dns_query(0xbeef, "vpn.isp.net."),
            std::string("\xbe\xef\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) + wire_name("vpn.isp.net") +
                std::string("\x00\x01\x00\x01", 4));
  for (const char *bad : {"", "a..b", "-x.net", "a b.net", "x.net\n", "$(id).net"})
    EXPECT_EQ(dns_query(1, bad), "") << bad;
  // 63 bytes is the longest label DNS allows: 64 is refused, 63 accepted.
  EXPECT_EQ(dns_query(1, std::string(64, 'a') + ".net"), "");
  EXPECT_NE(dns_query(1, std::string(63, 'a') + ".net"), "");
}

TEST(Resolve, AnswerTable) {
  const std::string good_a = rr(kPtr, 1, a_data(93, 184, 216, 34));
  const std::string long_name = [] {
    std::string n;
    // Each round adds a length byte of 63 and 63 letters, so the name has 5 * 64 + 1 = 321 bytes.
    // Every label is legal; only the total is over the limit.
    for (int i = 0; i < 5; i++) n += std::string(1, '\x3f') + std::string(63, 'a');
    return n + std::string(1, '\0');
  }();
  // NotOurs is for messages that do not belong to the query, Failure for replies that are broken
  // or report an error, NoName for sound replies without a usable address. The first record starts
  // at offset 12 + 17 = 29, or 0x1d, which is why the pointer c0 1d in the table points to itself.
  struct Case {
    const char *what;
    std::string message;
    DnsVerdict verdict;
    const char *address;
  } cases[] = {
      {"an A record", answer(good_a, 1), DnsVerdict::Address, "93.184.216.34"},
      {"owner in capitals", header(kId, kOk, 1, 1) + question(kName) + rr(wire_name("VPN.Isp.NET"), 1, a_data(1, 2, 3, 4)),
       DnsVerdict::Address, "1.2.3.4"},
      {"a CNAME chain", answer(rr(kPtr, 5, wire_name("edge.cdn.net")) + rr(wire_name("edge.cdn.net"), 1, a_data(5, 6, 7, 8)), 2),
       DnsVerdict::Address, "5.6.7.8"},
      {"an A record of another name only", answer(rr(wire_name("evil.net"), 1, a_data(6, 6, 6, 6)), 1),
       DnsVerdict::NoName, ""},
      {"an A record of another class", answer(rr(kPtr, 1, a_data(6, 6, 6, 6), 3), 1), DnsVerdict::NoName, ""},
      {"no answer (no A record)", answer("", 0), DnsVerdict::NoName, ""},
      {"NXDOMAIN", answer("", 0, 0x8183), DnsVerdict::NoName, ""},
      {"SERVFAIL", answer(good_a, 1, 0x8182), DnsVerdict::Failure, ""},
      {"REFUSED", answer(good_a, 1, 0x8185), DnsVerdict::Failure, ""},
      {"truncated", answer(good_a, 1, 0x8380), DnsVerdict::Failure, ""},
      {"another id", header(0x4321, kOk, 1, 1) + question(kName) + good_a, DnsVerdict::NotOurs, ""},
      {"a query, not a reply", header(kId, 0x0100, 1, 1) + question(kName) + good_a, DnsVerdict::NotOurs, ""},
      {"another question", header(kId, kOk, 1, 1) + question("evil.net") + good_a, DnsVerdict::NotOurs, ""},
      {"another type asked", header(kId, kOk, 1, 1) + question(kName, 28) + good_a, DnsVerdict::NotOurs, ""},
      {"shorter than a header", std::string("\x12\x34\x81", 3), DnsVerdict::NotOurs, ""},
      {"two questions", header(kId, kOk, 2, 1) + question(kName) + question(kName) + good_a, DnsVerdict::Failure, ""},
      {"question cut short", header(kId, kOk, 1, 0) + wire_name(kName), DnsVerdict::Failure, ""},
      {"more answers counted than sent", answer(rr(kPtr, 5, wire_name("x.net")), 3), DnsVerdict::Failure, ""},
      {"data longer than the message", answer(kPtr + u16(1) + u16(1) + std::string(4, '\0') + u16(200) + "ab", 1),
       DnsVerdict::Failure, ""},
      {"A record of 5 bytes", answer(rr(kPtr, 1, a_data(1, 2, 3, 4) + "x"), 1), DnsVerdict::Failure, ""},
      {"A record of 3 bytes", answer(rr(kPtr, 1, "abc"), 1), DnsVerdict::Failure, ""},
      {"pointer to itself", answer(rr("\xc0\x1d", 1, a_data(1, 2, 3, 4)), 1), DnsVerdict::Failure, ""},
      {"pointer forward", answer(rr("\xc0\xff", 1, a_data(1, 2, 3, 4)), 1), DnsVerdict::Failure, ""},
      {"pointer past the end", answer(std::string("\xc0", 1), 1), DnsVerdict::Failure, ""},
      {"reserved label type", answer(rr("\x40" "abc\0", 1, a_data(1, 2, 3, 4)), 1), DnsVerdict::Failure, ""},
      {"name over 255 bytes", answer(rr(long_name, 1, a_data(1, 2, 3, 4)), 1), DnsVerdict::Failure, ""},
      {"a dot inside a label", answer(rr(std::string("\x07vpn.isp\x03net\0", 13), 1, a_data(6, 6, 6, 6)), 1),
       DnsVerdict::Failure, ""},
      {"a control byte in a name", answer(rr(kPtr, 5, std::string("\x03" "a\nb\0", 5)), 1), DnsVerdict::Failure, ""},
      {"CNAME running out of its record", answer(rr(kPtr, 5, "\x04" "edge"), 1), DnsVerdict::Failure, ""},
  };
  for (const Case &c : cases) {
    // Each message is judged against the same id and name, so a case differs only in its bytes.
    DnsReply r = parse_dns_reply(c.message, kId, kName);
    // Compared as numbers so that a failure prints readable values.
    EXPECT_EQ(static_cast<int>(r.verdict), static_cast<int>(c.verdict)) << c.what;
    if (c.verdict == DnsVerdict::Address) {
      EXPECT_EQ(r.address.text(), c.address) << c.what;
    }
  }
  // A CNAME loop never yields an address, however long.
  std::string loop;
  // Even rounds lead from the name asked for to b.net, odd rounds back again, so following the
  // chain never reaches an A record.
  for (int i = 0; i < 20; i++)
    loop += rr(wire_name(i % 2 ? "b.net" : kName), 5, wire_name(i % 2 ? kName : "b.net"));
  // Either of the verdicts for a reply without an address would do; the test fixes only that no
  // address comes out.
  EXPECT_NE(static_cast<int>(parse_dns_reply(answer(loop, 20), kId, kName).verdict),
            static_cast<int>(DnsVerdict::Address));
}

TEST(Resolve, ResolverFile) {
  std::vector<DnsServer> s = parse_resolv_conf(
      "search isp.net\nnameserver 192.0.2.53\nnameserver  2001:db8::53 \n# nameserver 9.9.9.9\n"
      "nameserver 1.2.3.4;x\nnameserver 192.0.2.54\nnameserver 192.0.2.55\nnameserver 192.0.2.56\n");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].address, "192.0.2.53");
  EXPECT_EQ(s[1].address, "2001:db8::53");
  EXPECT_EQ(s[2].address, "192.0.2.54");
}

// --- whole lookups on loopback ---------------------------------------------

// A UDP server on 127.0.0.1 that answers each query through respond (which
// returns the datagrams to send back, possibly none).
class LoopbackServer {
 public:
  using Respond = std::function<std::vector<std::string>(const std::string &query)>;
  explicit LoopbackServer(Respond respond) : respond_(std::move(respond)) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero, so the kernel picks a free port and servers can run side by side;
    // getsockname then tells which one it was.
    socklen_t len = sizeof sa;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&sa), len), 0);
    getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    // The thread starts last, because serve() uses the socket at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    // The order matters: the flag ends the loop, join waits for it, and only then is the socket
    // closed, so the thread never works on a closed descriptor.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  DnsServer server() const { return DnsServer{"127.0.0.1", port_}; }
  int queries() const { return queries_; }

 private:
  void serve() {
    char buf[1024];
    while (!stop_) {
      pollfd pfd{fd_, POLLIN, 0};
      // The wait is limited to 50 ms so that stop_ is looked at regularly even when no query
      // comes; without the limit the destructor could hang in join.
      if (poll(&pfd, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
      if (n <= 0) continue;
      // Counted before the answer is sent, so a test that has received a reply already sees its
      // query in queries().
      queries_++;
      // respond_ runs on the server thread, not on the thread of the test.
      for (const std::string &out : respond_(std::string(buf, static_cast<size_t>(n))))
        sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
    }
  }
  Respond respond_;
  int fd_ = -1;
  uint16_t port_ = 0;
  // Atomic, like the counter below, because the test thread and the server thread both use it.
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

// The reply to query with the query's own id and question, then records.
std::string reply_to(const std::string &query, unsigned flags, const std::string &records, unsigned count) {
  // Everything after the 12 header bytes is copied back as the question. This relies on a query
  // that holds one question and nothing behind it, as dns_query builds it, and it keeps the name
  // at offset 12, where kPtr points.
  std::string q = query.substr(12);
  return query.substr(0, 2) + u16(flags) + u16(1) + u16(count) + u16(0) + u16(0) + q + records;
}

TEST(Resolve, LookupIgnoresForgedRepliesAndUsesTheRealOne) {
  LoopbackServer server([](const std::string &q) {
    std::string forged = reply_to(q, kOk, rr(kPtr, 1, a_data(6, 6, 6, 6)), 1);
    // XOR with a nonzero value always changes the byte. Sender and question are right, so the id
    // is all that gives this reply away.
    forged[0] = static_cast<char>(forged[0] ^ 0x55);  // another id
    return std::vector<std::string>{forged, reply_to(q, kOk, rr(kPtr, 1, a_data(93, 184, 216, 34)), 1)};
  });
  auto ip = resolve_ipv4(kName, {server.server()}, 3000);
  ASSERT_TRUE(ip);
  EXPECT_EQ(ip->text(), "93.184.216.34");
}

TEST(Resolve, LookupMovesOnFromSilentAndFailingServers) {
  LoopbackServer silent([](const std::string &) { return std::vector<std::string>{}; });
  LoopbackServer failing([](const std::string &q) { return std::vector<std::string>{reply_to(q, 0x8182, "", 0)}; });
  LoopbackServer good([](const std::string &q) {
    return std::vector<std::string>{reply_to(q, kOk, rr(kPtr, 1, a_data(5, 6, 7, 8)), 1)};
  });
  // The order makes the lookup pass both a server that never answers and one that reports SERVFAIL
  // before it reaches the good one.
  auto ip = resolve_ipv4(kName, {silent.server(), failing.server(), good.server()}, 3000);
  ASSERT_TRUE(ip);
  EXPECT_EQ(ip->text(), "5.6.7.8");
  // At least one, not exactly one, so that a repeated query does not fail the test.
  EXPECT_GE(silent.queries(), 1);
  EXPECT_GE(failing.queries(), 1);
}

TEST(Resolve, LookupStopsAtNoSuchNameAndAtTheTimeLimit) {
  LoopbackServer nxdomain([](const std::string &q) { return std::vector<std::string>{reply_to(q, 0x8183, "", 0)}; });
  LoopbackServer other([](const std::string &q) {
    return std::vector<std::string>{reply_to(q, kOk, rr(kPtr, 1, a_data(6, 6, 6, 6)), 1)};
  });
  // NXDOMAIN is a final answer, unlike SERVFAIL above. The second server would gladly supply an
  // address, so both the result and its query count of zero show that it was not asked.
  EXPECT_FALSE(resolve_ipv4(kName, {nxdomain.server(), other.server()}, 3000));
  EXPECT_EQ(other.queries(), 0);

  LoopbackServer silent([](const std::string &) { return std::vector<std::string>{}; });
  // Nothing ever answers here, so only the time limit can end the lookup.
  EXPECT_FALSE(resolve_ipv4(kName, {silent.server()}, 400));
  // The server would answer with an address; the lookup must fail because of the space in the
  // name.
  EXPECT_FALSE(resolve_ipv4("bad name", {other.server()}, 400));
  EXPECT_FALSE(resolve_ipv4(kName, {}, 400));
}

}  // namespace
