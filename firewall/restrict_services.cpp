// advgrp_<n>: what a restriction with restricted access (status 2) blocks
// for its clients: the services of filter_port_grp<n> (by port, layer-7
// pattern, peer-to-peer matcher or address list), every peer-to-peer
// protocol (filter_p2p_grp<n>), web hosts and URL parts.
#include <algorithm>
#include <cctype>

#include "firewall/restrictions.h"
#include "framework/platform/text/words.h"

// Turns one restriction's stored selections into the rules of its advgrp_<n> chain.
// service_group_rules makes a Group with the chain number and drop target, then appends the chosen
// services, the blanket peer-to-peer block and the web matches, in that order. Each service name
// is looked up and handed to the port writer, then to the telemetry or layer-7 writer, which add
// lines through Group::rule. The web rules use the reject target instead and go to the RuleFile
// directly. The caller's TelemetryKeys collects flags across restrictions; nothing here clears
// them.
extern const char embedded_windows_telemetry_addresses_txt[];

namespace {

const char kSeparator[] = "<&nbsp;>";

// Advertising trackers, by network.
const char *const kAdTelemetry[] = {"185.235.84.0/22", "178.250.0.0/21", "91.199.242.0/24",
                                    "91.212.98.0/24"};
// Ubiquiti's trace and crash-report hosts (only these could be sourced).
const char *const kUbntTelemetry[] = {"34.212.233.218", "34.215.113.32", "34.216.161.237"};

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The peer-to-peer matcher's word for a protocol name, "" when it has none.
std::string ipp2p_word(const std::string &name) {
  // Compared in lower case and as whole names. Two names can share a word: both gnutella and
  // bearshare give "gnu".
  static const std::pair<const char *, const char *> kWords[] = {
      {"bittorrent", "bit"},   {"edonkey", "edk"},   {"gnutella", "gnu"},     {"ares", "ares"},
      {"applejuice", "apple"}, {"bearshare", "gnu"}, {"directconnect", "dc"}, {"kazaa", "kazaa"},
      {"mute", "mute"},        {"soulseek", "soul"}, {"waste", "waste"},      {"winmx", "winmx"},
      {"xdcc", "xdcc"}};
  std::string l = lower(name);
  for (const auto &w : kWords)
    if (l == w.first) return w.second;
  return "";
}

// Every format passed to rule() must start with the chain's %n and end with the target's %t,
// because the number is put before the caller's values and the drop target after them.
struct Group {
  RuleFile &rf;
  std::string n, drop;
  void rule(const char *fmt, std::vector<std::string_view> args) {
    args.insert(args.begin(), n);
    args.push_back(drop);
    rf.rule("-A", fmt, args);
  }
};

// "both" writes a tcp and a udp line: ports 6881 to 6889 give --dport 6881:6889 twice, while equal
// ends give a single port. A service of kind l7 or p2p matches no branch and gets no line here.
void port_lines(Group &g, const FilterService &s) {
  std::string low = num(s.ports.low), high = num(s.ports.high);
  bool range = s.ports.low != s.ports.high;
  for (const char *proto : {"tcp", "udp"}) {
    if (s.proto != proto && s.proto != "both") continue;
    std::string fmt =
        std::string("advgrp_%n -p ") + proto + " --dport %p" + (range ? ":%p" : "") + " -j %t";
    if (range)
      g.rule(fmt.c_str(), {low, high});
    else
      g.rule(fmt.c_str(), {low});
  }
  if (s.proto == "icmp") g.rule("advgrp_%n -p icmp -j %t", {});
}

void telemetry_lines(Group &g, const FilterService &s, TelemetryKeys &keys) {
  if (s.name == "windows-telemetry") {
    keys.ms = true;
    // Rows starting with '#' are comments. The %c placeholder wants a network, so a bare address
    // is given /32.
    for (const std::string &row : split_words(embedded_windows_telemetry_addresses_txt, "\n"))
      if (row[0] != '#')
        g.rule("advgrp_%n -d %c -j %t", {row.find('/') == std::string::npos ? row + "/32" : row});
  } else if (s.name == "ad-telemetry") {
    for (const char *net : kAdTelemetry) g.rule("advgrp_%n -d %c -j %t", {net});
  } else if (s.name == "ubnt-telemetry") {
    keys.ubnt = true;
    for (const char *host : kUbntTelemetry) g.rule("advgrp_%n -d %a -j %t", {host});
  }
}

void layer7_lines(Group &g, const FilterService &s) {
  if (s.proto == "l7") {
    g.rf.insmod("ipt_layer7 xt_layer7");
    g.rule("advgrp_%n -m layer7 --l7proto %w -j %t", {lower(s.name)});
  } else if (s.proto == "p2p") {
    std::string word = ipp2p_word(s.name);
    // A protocol the matcher has no word for gets no rule, and no module is loaded for it.
    if (word.empty()) return;
    g.rf.insmod("ipt_ipp2p xt_ipp2p");
    g.rule("advgrp_%n -m ipp2p --%w -j %t", {word});
    // Only BitTorrent goes on to the extra layer-7 patterns; its first one is limited to packets
    // of at most 550 bytes.
    if (word != "bit") return;
    g.rf.insmod("ipt_layer7 xt_layer7");
    g.rule("advgrp_%n -m length --length 0:550 -m layer7 --l7proto bt -j %t", {});
    g.rule("advgrp_%n -m layer7 --l7proto bt1 -j %t", {});
    g.rule("advgrp_%n -m layer7 --l7proto bt2 -j %t", {});
  }
}

void selected_services(const FwContext &ctx, Group &g, int n, TelemetryKeys &keys) {
  std::string key = "filter_port_grp" + num(n);
  std::string list = ctx.cfg.get(key.c_str());
  for (const std::string &name : separated_pieces(list)) {
    // An empty piece ends the list, so names stored after two adjacent separators are not read.
    if (name.empty()) break;
    const FilterService *s = find_filter_service(name);
    if (!s) {
      g.rf.skip(key + ": no service \"" + printable(name) + "\"");
      continue;
    }
    port_lines(g, *s);
    // Set for any known service, not just the telemetry ones; build_access_rules then writes
    // dnsmasq_telemetry.
    keys.service_selected = true;
    if (s->name == "windows-telemetry" || s->name == "ad-telemetry" || s->name == "ubnt-telemetry")
      telemetry_lines(g, *s, keys);
    else
      layer7_lines(g, *s);
  }
}

// Every peer-to-peer protocol, by the matcher and by layer-7 patterns.
void all_p2p(Group &g) {
  g.rf.insmod("ipt_layer7 xt_layer7 ipt_ipp2p xt_ipp2p");
  for (const char *word : {"edk", "dc", "gnu", "kazaa", "bit", "apple", "soul", "winmx", "ares",
                           "mute", "waste", "xdcc"})
    g.rule("advgrp_%n -m ipp2p --%w -j %t", {word});
  g.rule("advgrp_%n -m length --length 0:550 -m layer7 --l7proto bt -j %t", {});
  g.rule("advgrp_%n  -p tcp -m layer7 --l7proto ares -j %t", {});
  // The layer-7 patterns, in order; "tcp:" ones match TCP only.
  const char *patterns =
      "bt4 bt1 bittorrent bt2 tcp:gnutella applejuice tcp:directconnect tcp:soulseek tcp:openft "
      "fasttrack imesh audiogalaxy tcp:bearshare edonkey freenet gnucleuslan goboogy hotline "
      "tcp:mute tcp:napster tcp:soribada tesla";
  for (const std::string &p : split_words(patterns)) {
    // A prefix test; substr(4) then drops "tcp:" so that only the pattern name reaches %w.
    if (p.rfind("tcp:", 0) == 0)
      g.rule("advgrp_%n -p tcp -m layer7 --l7proto %w -j %t", {p.substr(4)});
    else
      g.rule("advgrp_%n -m layer7 --l7proto %w -j %t", {p});
  }
}

// Web hosts or URL parts: the platform's webstr match takes the whole value,
// the string match each piece.  A value with a quote, backslash or control
// byte cannot be quoted: it is logged once and only its clean pieces are
// matched.
void web_lines(const FwContext &ctx, Group &g, int n, const char *what, const char *webstr_fmt) {
  std::string key = std::string("filter_web_") + what + num(n);
  std::string value = ctx.cfg.get(key.c_str());
  if (value.empty()) return;
  g.rf.insmod("ipt_webstr");
  const std::string &reject = ctx.reject_target;
  // The same characters that %q accepts. A clean value can still be refused there for being longer
  // than 1024 bytes, and is then logged by the RuleFile.
  bool clean = std::all_of(value.begin(), value.end(), [](unsigned char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (clean)
    g.rf.rule("-A", webstr_fmt, {g.n, value, reject});
  else
    g.rf.skip(
        key + " \"" + printable(value) +
        "\": a quote, backslash or control character cannot be matched; its other pieces are");
  // A value without any separator yields no pieces, so only the webstr rule above covers it. Each
  // piece is a copy because the next step edits it.
  for (std::string piece : separated_pieces(value)) {
    size_t https = piece.find("https://");
    if (https != std::string::npos) piece.erase(0, https + 8);
    // Dropped without a log line, since the whole value was already reported above.
    if (piece.empty() || piece.find_first_of("\"\\") != std::string::npos ||
        std::any_of(piece.begin(), piece.end(),
                    [](unsigned char c) { return c < 0x20 || c >= 0x7f; }))
      continue;
    // The string match takes at most 128 bytes.
    if (piece.size() > 128) {
      g.rf.skip(key + ": \"" + printable(piece) + "\" is longer than the string match takes");
      continue;
    }
    g.rf.rule("-A", "advgrp_%n -p tcp -m string --string \"%q\" --algo bm --from 1 --to 600 -j %t",
              {g.n, piece, reject});
  }
}

}  // namespace

// Text after the last separator is dropped: "a<&nbsp;>b" gives only "a", and a value with no
// separator gives an empty list.
std::vector<std::string> separated_pieces(std::string_view value) {
  std::vector<std::string> out;
  for (size_t at; (at = value.find(kSeparator)) != std::string_view::npos;) {
    out.emplace_back(value.substr(0, at));
    // sizeof counts the terminating null, hence the minus one: 9 - 1 = 8 characters to skip.
    value.remove_prefix(at + sizeof kSeparator - 1);
  }
  return out;
}

// Rules are appended, so the call order is the order in which the chain tests them. The Group
// keeps its own copies of the number and target, which the string views in its argument lists
// point to.
void service_group_rules(const FwContext &ctx, RuleFile &rf, int n, TelemetryKeys &keys) {
  Group g{rf, num(n), ctx.drop_target};
  selected_services(ctx, g, n, keys);
  if (ctx.cfg.nmatch("1", "filter_p2p_grp%d", n)) all_p2p(g);
  web_lines(ctx, g, n, "host", "advgrp_%n -p tcp -m webstr --host \"%q\" -j %t");
  web_lines(ctx, g, n, "url", "advgrp_%n -p tcp -m webstr --url \"%q\" -j %t");
}
