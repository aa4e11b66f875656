// The client's policy list, "openvpncl_route": one rule a line, each the
// selector of an `ip rule` that sends matching traffic to table 10.  The
// words become the arguments of ip(8) themselves, so every one is checked:
// only the selectors below, each with a value of its kind.  A table or an
// action is not a selector: the table is always 10.
#include <cctype>
#include <string>
#include <vector>

#include "framework/platform/net/addr.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "services/openvpn/openvpn.h"

namespace {

// Longer lines are refused rather than cut: a cut address is another one.
constexpr size_t kMaxLine = 127;

bool address(std::string_view s) {
  if (s == "all") return true;
  auto p = Prefix4::parse(s, true);
  return p && p->length >= 1;
}

// A decimal number, or "0x" and one to eight hex digits (marks, TOS).
bool number(std::string_view s) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    if (s.size() > 8) return false;
    for (char c : s)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
  }
  return sv_valid_uint(s);
}

bool mark(std::string_view s) {
  size_t slash = s.find('/');
  if (slash == std::string_view::npos) return number(s);
  return number(s.substr(0, slash)) && number(s.substr(slash + 1));
}

bool ports(std::string_view s) {
  size_t dash = s.find('-');
  if (dash == std::string_view::npos) return sv_valid_port(s);
  return sv_valid_port(s.substr(0, dash)) && sv_valid_port(s.substr(dash + 1));
}

bool uids(std::string_view s) {
  size_t dash = s.find('-');
  return dash != std::string_view::npos && sv_valid_uint(s.substr(0, dash)) &&
         sv_valid_uint(s.substr(dash + 1));
}

bool protocol(std::string_view s) {
  return s == "tcp" || s == "udp" || s == "icmp" || sv_valid_range(s, 0, 255);
}

bool tos(std::string_view s) { return number(s); }

struct Selector {
  const char *word;
  bool (*value)(std::string_view);  // null: a word without value
};

const Selector kSelectors[] = {
    {"not", nullptr},         {"from", address}, {"to", address},        {"iif", sv_valid_ifname},
    {"oif", sv_valid_ifname}, {"tos", tos},      {"dsfield", tos},       {"fwmark", mark},
    {"ipproto", protocol},    {"sport", ports},  {"dport", ports},       {"uidrange", uids},
    {"priority", number},     {"pref", number},  {"preference", number},
};

const Selector *selector(std::string_view word) {
  for (const Selector &s : kSelectors)
    if (word == s.word) return &s;
  return nullptr;
}

// What the DNS redirection and the WAN escape match: a line that is one
// source address, one incoming interface or one port.
void set_match(PolicyRule &rule, bool leading_digit) {
  const auto &w = rule.words;
  if (w.size() != 2) return;
  if (leading_digit && w[0] == "from" && w[1] != "all") {
    rule.match = {"-s", w[1]};
  } else if (w[0] == "iif") {
    rule.match = {"-i", w[1]};
  } else if (w[0] == "sport" || w[0] == "dport") {
    std::string range = w[1];
    size_t dash = range.find('-');
    if (dash != std::string::npos) range[dash] = ':';  // iptables' form of a range
    rule.match = {"--" + w[0], range};
    rule.port = true;
  }
}

}  // namespace

PolicyRule parse_policy_line(const std::string &line) {
  PolicyRule rule;
  std::string text = line.substr(0, line.find_first_of("#\r"));
  if (text.find_first_not_of(" \t") == std::string::npos) return rule;
  rule.text = (std::isdigit(static_cast<unsigned char>(text[0])) ? "from " : "") + text;
  for (char &ch : rule.text)
    if (static_cast<unsigned char>(ch) < ' ' || ch == 0x7f) ch = '?';
  if (text.size() > kMaxLine) {
    rule.error = "longer than 127 characters";
    return rule;
  }
  const bool leading_digit = std::isdigit(static_cast<unsigned char>(text[0])) != 0;
  std::vector<std::string> words = split_words(text, " \t");
  if (leading_digit) words.insert(words.begin(), "from");
  for (size_t i = 0; i < words.size(); ++i) {
    const Selector *s = selector(words[i]);
    if (!s) {
      rule.error = "\"" + words[i] + "\" is not a selector";
      return rule;
    }
    if (!s->value) continue;
    if (i + 1 == words.size() || !s->value(words[i + 1])) {
      rule.error = std::string("no valid value after \"") + s->word + "\"";
      return rule;
    }
    ++i;
  }
  rule.words = std::move(words);
  set_match(rule, leading_digit);
  return rule;
}

std::vector<PolicyRule> parse_policy_list(const char *list) {
  std::vector<PolicyRule> rules;
  for (std::string_view line : split_fields(list, '\n')) {
    PolicyRule r = parse_policy_line(std::string(line));
    if (!r.words.empty() || !r.error.empty()) rules.push_back(std::move(r));
  }
  return rules;
}
