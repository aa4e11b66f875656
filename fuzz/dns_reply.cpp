// The resolver's own DNS client: replies come off the network from whatever
// answers on port 53 (or pretends to).  A reply built from the input by the
// rules of RFC 1035 (CNAME chains, compression pointers, other records on
// the way) must give its address; any message, built or raw, must give the
// same verdict with bytes after its end as without (nothing past what the
// records span is read), none for another id, and the same for the name in
// other case.  The resolver file's reader keeps only addresses.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/platform/net/addr.h"
#include "framework/platform/net/resolve.h"
#include "fuzz/support/fuzz_support.h"

namespace {

bool same(const DnsReply &a, const DnsReply &b) {
  return a.verdict == b.verdict && (a.verdict != DnsVerdict::Address || a.address == b.address);
}

void put16(std::string &m, unsigned v) {
  m.push_back(static_cast<char>((v >> 8) & 0xff));
  m.push_back(static_cast<char>(v & 0xff));
}

std::string wire_name(const std::string &dotted) {
  std::string out;
  size_t start = 0;
  while (start <= dotted.size()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string::npos) dot = dotted.size();
    out.push_back(static_cast<char>(dot - start));
    out += dotted.substr(start, dot - start);
    start = dot + 1;
  }
  return out + '\0';
}

std::string some_name(FuzzedDataProvider &in) {
  static const char kBytes[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name;
  int labels = in.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < labels; i++) {
    if (i) name += '.';
    int n = in.ConsumeIntegralInRange(1, 12);
    for (int k = 0; k < n; k++) name += kBytes[in.ConsumeIntegralInRange<size_t>(0, sizeof kBytes - 2)];
  }
  return name;
}

void record(std::string &m, const std::string &owner_wire, unsigned type, unsigned klass,
            const std::string &data) {
  m += owner_wire;
  put16(m, type);
  put16(m, klass);
  m += std::string("\0\0\x0e\x10", 4);  // TTL
  put16(m, static_cast<unsigned>(data.size()));
  m += data;
}

// A reply to (id, name): records of other owners or classes, a CNAME chain,
// then the A record of the chain's end.  Names are compressed to the
// question (offset 12) where they equal it.
std::string built_reply(FuzzedDataProvider &in, uint16_t id, const std::string &name, Ipv4 *address) {
  std::string query = dns_query(id, name);
  std::string m = query;
  m[2] = static_cast<char>(0x81);
  m[3] = static_cast<char>(0x80);
  const std::string pointer("\xc0\x0c", 2);
  unsigned count = 0;
  int others = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < others; i++, count++) {
    if (in.ConsumeBool())
      record(m, wire_name(some_name(in) + ".other-x"), 1, 1, in.ConsumeBytesAsString(4));
    else  // the name's own record, but of another class
      record(m, pointer, 1, 3, in.ConsumeBytesAsString(4));
  }
  std::string owner = pointer;
  int chain = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < chain; i++, count++) {
    std::string next = wire_name(some_name(in) + ".x-c" + std::to_string(i));
    record(m, owner, 5, 1, next);
    owner = next;
  }
  address->value = in.ConsumeIntegral<uint32_t>();
  std::string a;
  for (int k = 0; k < 4; k++) a.push_back(static_cast<char>(address->octet(k)));
  record(m, owner, 1, 1, a);
  count++;
  m[6] = static_cast<char>(count >> 8);
  m[7] = static_cast<char>(count & 0xff);
  return m;
}

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void check_any(std::string_view m, const std::string &name, const std::string &junk) {
  uint16_t id = m.size() >= 2 ? static_cast<uint16_t>((static_cast<unsigned char>(m[0]) << 8) |
                                                      static_cast<unsigned char>(m[1]))
                              : 0;
  DnsReply r = parse_dns_reply(m, id, name);
  // (A message shorter than a header is no reply at all; more bytes may
  // make it one.)
  if (r.verdict != DnsVerdict::Failure && m.size() >= 12)
    FUZZ_CHECK(same(parse_dns_reply(std::string(m) + junk, id, name), r), m);
  FUZZ_CHECK(parse_dns_reply(m, static_cast<uint16_t>(id ^ 0x5a5a), name).verdict == DnsVerdict::NotOurs, m);
  FUZZ_CHECK(same(parse_dns_reply(m, id, upper(name)), r), m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first byte: bit 0 a built reply (the rest drives the builder), else
  // the rest is a message and bits 1-2 pick the name asked for.
  if (size == 0) return 0;
  const std::string junk("\xc0\x0c\x00\x01\x00\x01", 6);
  FuzzedDataProvider in(data + 1, size - 1);
  if (data[0] & 1) {
    uint16_t id = in.ConsumeIntegral<uint16_t>();
    std::string name = some_name(in);
    if (dns_query(id, name).empty()) return 0;
    Ipv4 address;
    std::string m = built_reply(in, id, name, &address);
    DnsReply r = parse_dns_reply(m, id, name);
    FUZZ_CHECK(r.verdict == DnsVerdict::Address && r.address == address, m);
    check_any(m, name, junk);
    return 0;
  }
  static const char *const kNames[] = {"www.lab-isp.net", "lab-isp.net", "a", "www.example.com"};
  std::string name = kNames[(data[0] >> 1) & 3];
  std::string m(reinterpret_cast<const char *>(data + 1), size - 1);
  check_any(m, name, junk);
  std::vector<DnsServer> servers = parse_resolv_conf(m);
  FUZZ_CHECK(servers.size() <= 3, m);
  for (const DnsServer &s : servers)
    FUZZ_CHECK((Ipv4::parse(s.address) || Ipv6::parse(s.address)) && s.port == 53, s.address);
  return 0;
}
