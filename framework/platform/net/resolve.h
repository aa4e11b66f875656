// Name resolution a static program can use.  The C library's resolver in a
// static program needs the library's name-service modules at run time,
// which a router image does not have; this is one DNS query of our own: an
// A record over UDP, to the servers of the resolver file, within a time
// limit.  The answer is network input: it is parsed strictly, and a reply
// that is not the answer to our question (another id, another question, a
// spoofed source) is ignored while the wait goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/net/addr.h"

struct DnsServer {
  std::string address;  // IPv4 or IPv6 text
  uint16_t port = 53;
};

// The nameserver lines of a resolver file, in order (at most three, as the
// C library takes; addresses that do not parse are left out).
std::vector<DnsServer> parse_resolv_conf(std::string_view text);
// The servers of the router's resolver files: /tmp/resolv.conf (only when
// it is our own file), else /etc/resolv.conf.
std::vector<DnsServer> system_dns_servers();

// The query for name's A record with the given id (recursion desired), or
// "" when name is not a host name that fits a query.
std::string dns_query(uint16_t id, std::string_view name);

enum class DnsVerdict {
  Address,   // the answer holds an address for the name
  NoName,    // the server says the name has no address (NXDOMAIN, or no A record)
  Failure,   // the server failed, refused, or sent a broken or truncated answer: ask the next
  NotOurs,   // not the answer to our query: keep waiting
};
struct DnsReply {
  DnsVerdict verdict = DnsVerdict::Failure;
  Ipv4 address;
};
// Parses a reply to dns_query(id, name): header, question, then the
// answers (CNAME chains followed within the answer).  Names are bounded
// (labels up to 63, names up to 255, compression pointers only backwards);
// every length is checked against the message.
DnsReply parse_dns_reply(std::string_view message, uint16_t id, std::string_view name);

// The first A record of name, asking each server in turn (two rounds)
// within timeout_ms in all; null when none answers with an address.
std::optional<Ipv4> resolve_ipv4(std::string_view name, const std::vector<DnsServer> &servers,
                                 int timeout_ms);
