// The shaper's configuration lists, read once into records.
#include <cctype>

#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "qos/qos_internal.h"

namespace {

constexpr size_t kWordMax = 31;   // the longest word of an entry
constexpr long kRateMax = 10000000;  // 10 Gbit/s in kbit/s

// The entries of a "|"-separated list as their words, up to the first entry
// with fewer than min words (the end of the list).
std::vector<std::vector<std::string>> entries(std::string_view list, size_t min) {
  std::vector<std::vector<std::string>> out;
  for (std::string_view piece : split_fields(list, '|')) {
    std::vector<std::string> words = split_words(piece, " \t");
    // A blank piece has no words and ends the list too: with min 4, "a udp 53 100||b tcp 80 100"
    // gives the first entry alone.
    if (words.size() < min) break;
    out.push_back(std::move(words));
  }
  return out;
}

// A name that may stand in a rule as a word: letters, digits, "_.-".
bool plain_name(std::string_view s) {
  // A leading "-" would make the word read as an option where it lands in an iptables rule.
  if (s.empty() || s.size() > kWordMax || s[0] == '-') return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-')
      return false;
  return true;
}

std::string entry_text(const std::vector<std::string> &words) { return join(words, " "); }

void skip(std::vector<std::string> &skipped, const char *list, int position,
          const std::vector<std::string> &words, const char *field) {
  // position counts from 0, the message from 1.
  skipped.push_back(std::string(list) + ": skipped entry " + std::to_string(position + 1) + " (" +
                    entry_text(words) + "): bad " + field);
}

bool number(const std::string &s, long high, long *out) { return parse_int_in(s, 0, high, out); }

}  // namespace

bool QosService::udp() const {
  // The type is searched for substrings, so one word can switch on several kinds of match; "both"
  // stands for udp and tcp together.
  return type.find("udp") != std::string::npos || type.find("both") != std::string::npos;
}
bool QosService::tcp() const {
  return type.find("tcp") != std::string::npos || type.find("both") != std::string::npos;
}
bool QosService::l7() const { return type.find("l7") != std::string::npos; }
bool QosService::p2p() const { return type.find("p2p") != std::string::npos; }

std::vector<QosService> parse_services(std::string_view list, std::vector<std::string> &skipped) {
  std::vector<QosService> out;
  int position = 0;
  for (const auto &w : entries(list, 4)) {
    QosService s;
    s.name = w[0];
    s.type = w[1];
    long level = 0;
    // The checks run in order and the first that fails names the bad word. The type must be stored
    // before them, since udp() and tcp() read it; the ports word is parsed just for those two, so
    // a pure "l7" or "p2p" entry may hold anything there.
    const char *bad = nullptr;
    if (!plain_name(w[0]))
      bad = "name";
    else if (w[1].size() > kWordMax)
      bad = "type";
    else if ((s.udp() || s.tcp()) && !parse_port_range(w[2], &s.ports))
      bad = "ports";
    else if (!parse_int_in(w[3], 0, 1000, &level) || !is_qos_level(int(level)))
      bad = "level";
    if (bad)
      skip(skipped, "svqos_svcs", position, w, bad);
    else
      s.level = int(level), out.push_back(std::move(s));
    // Counted for skipped entries as well, so the message gives the place in the configured list,
    // not in the result.
    position++;
  }
  return out;
}

std::vector<std::string> parse_packet_types(std::string_view list,
                                            std::vector<std::string> &skipped) {
  static const char *const kKnown[] = {"ICMP", "SYN", "ACK", "FIN", "RST", "URG", "PSH"};
  std::vector<std::string> out;
  int position = 0;
  for (const auto &w : entries(list, 1)) {
    bool known = false;
    // Upper case and an exact match are required, as the word goes unchanged into --tcp-flags.
    // Further words of the entry are ignored, and a type listed twice is returned twice.
    for (const char *k : kKnown) known = known || w[0] == k;
    if (known)
      out.push_back(w[0]);
    else
      skip(skipped, "svqos_pkts", position, w, "packet type");
    position++;
  }
  return out;
}

std::vector<std::optional<QosClient>> parse_clients(ClientKind kind, std::string_view list,
                                                    std::vector<std::string> &skipped) {
  // Where the four numbers stand: svqos_macs has a word of no use after the
  // second.
  const size_t at[] = {1, 2, kind == ClientKind::Mac ? 4u : 3u, kind == ClientKind::Mac ? 5u : 4u};
  const char *name = kind == ClientKind::Mac ? "svqos_macs"
                     : kind == ClientKind::Ip ? "svqos_ips"
                                              : "svqos_devs";
  std::vector<std::optional<QosClient>> out;
  int position = 0;
  // The level is the last word required, so an entry needs six words for svqos_macs and five for
  // the other two lists.
  for (const auto &w : entries(list, at[3] + 1)) {
    QosClient c;
    c.id = w[0];
    long level = 0;
    const char *bad = nullptr;
    if (kind == ClientKind::Mac && !sv_valid_hwaddr(w[0]))
      bad = "MAC address";
    else if (kind == ClientKind::Ip && !sv_valid_ipaddr(w[0]) && !sv_valid_cidr(w[0]))
      bad = "address";
    else if (kind == ClientKind::Dev && !sv_valid_ifname(w[0]))
      bad = "interface";
    else if (!number(w[at[0]], kRateMax, &c.up) || !number(w[at[1]], kRateMax, &c.down) ||
             !number(w[at[2]], kRateMax, &c.lan))
      bad = "rate";
    else if (!number(w[at[3]], 1000, &level))
      bad = "level";
    // The sixth word is optional and "none" means the same as leaving it out. An entry already
    // found bad keeps its first reason.
    if (kind == ClientKind::Dev && !bad && w.size() > 5 && w[5] != "none") {
      c.service = w[5];
      if (!plain_name(c.service)) bad = "service";
    }
    c.level = int(level);
    if (bad) {
      skip(skipped, name, position, w, bad);
      // The empty slot holds the place: if the second of three entries is bad, the third still has
      // index 2 and keeps the classes derived from it.
      out.emplace_back();
    } else {
      out.emplace_back(std::move(c));
    }
    position++;
  }
  return out;
}
