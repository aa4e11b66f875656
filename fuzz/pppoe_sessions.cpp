// The PPPoE server's session list and usage database, edited by the
// connection scripts' calls with what pppd reports of each session (the
// peer's name is the name the client logged in with).  A peer's totals read
// back as set, other peers' lines stay as they were, no name forges a field
// or a line, and lines go only when they are the session's or the peer's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/text/words.h"
#include "fuzz/support/fuzz_env.h"
#include "fuzz/support/fuzz_support.h"
#include "services/pppoeserver/pppoeserver.h"

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view l : split_fields(text, '\n'))
    if (!l.empty()) out.emplace_back(l);
  return out;
}

// Whether line is a usage line of peer: four fields at "\t\t", the last
// one the name.
bool usage_line_of(const std::string &line, std::string_view peer) {
  size_t at = 0;
  for (int i = 0; i < 3; i++) {
    at = line.find("\t\t", at);
    if (at == std::string::npos) return false;
    at += 2;
  }
  return std::string_view(line).substr(at) == peer;
}

// Whether line holds word between blanks or tabs (or the line's ends).
bool holds_word(std::string line, std::string_view word) {
  for (char &c : line)
    if (c == '\t') c = ' ';
  return (" " + line + " ").find(" " + std::string(word) + " ") != std::string::npos;
}

// The lines of text that keep(line) holds, in order.
template <class Keep>
std::vector<std::string> kept(std::string_view text, Keep keep) {
  std::vector<std::string> out;
  for (const std::string &l : lines_of(text))
    if (keep(l)) out.push_back(l);
  return out;
}

void check_totals(const std::string &db, const std::string &peer, const std::string &other,
                  const PeerTotals &t) {
  std::string after = set_peer_totals(db, peer, t);
  PeerTotals back = peer_totals(after, peer);
  FUZZ_CHECK(back.seconds == t.seconds && back.sent == t.sent && back.received == t.received,
             after);
  std::vector<std::string> rest = kept(after, [&](const std::string &l) { return !usage_line_of(l, peer); });
  FUZZ_CHECK(rest == kept(db, [&](const std::string &l) { return !usage_line_of(l, peer); }), after);
  FUZZ_CHECK(lines_of(after).size() == rest.size() + 1, after);
  if (other != peer && pppoe_peer_ok(other)) {
    PeerTotals a = peer_totals(db, other), b = peer_totals(after, other);
    FUZZ_CHECK(a.seconds == b.seconds && a.sent == b.sent && a.received == b.received, after);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // "PEER\0OTHER\0PID\0SECONDS\0SENT\0RECEIVED\0" and the file's text.
  std::vector<std::string> f = fuzz_fields(std::string_view(reinterpret_cast<const char *>(data), size), 7);
  f.resize(7);
  const std::string &peer = f[0], &other = f[1], &pid = f[2], &text = f[6];
  PeerTotals t{std::strtoull(f[3].c_str(), nullptr, 10), std::strtoull(f[4].c_str(), nullptr, 10),
               std::strtoull(f[5].c_str(), nullptr, 10)};
  if (!pppoe_peer_ok(peer)) return 0;
  FUZZ_CHECK(peer.find_first_of(std::string("\t\n\r\0", 4)) == std::string::npos, peer);
  check_totals(text, peer, other, t);

  std::string list = drop_session(text, pid);
  FUZZ_CHECK(lines_of(list) == kept(text, [&](const std::string &l) {
               return l.substr(0, l.find('\t')) != pid;
             }),
             list);
  // A name with blanks in it is matched as it stands: lines without it
  // stay in any case.
  std::string uptime = drop_peer_lines(text, peer);
  if (peer.find(' ') == std::string::npos) {
    FUZZ_CHECK(lines_of(uptime) == kept(text, [&](const std::string &l) {
                 return peer.empty() || !holds_word(l, peer);
               }),
               uptime);
  } else {
    auto lacks = [&](const std::string &l) { return l.find(peer) == std::string::npos; };
    FUZZ_CHECK(kept(uptime, lacks) == kept(text, lacks), uptime);
    FUZZ_CHECK(lines_of(uptime).size() <= lines_of(text).size(), uptime);
  }
  return 0;
}
