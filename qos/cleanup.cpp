// Finding the shaper's rules and chains in a table dump, so that a start
// replaces those of the last one and the stop removes them: the firewall's
// own rules in the same chains stay.  The shaper's rules in the built-in
// chains are the hooks of its chains, the IMQ redirections and the NAT
// loopback mark with its save, which carry the mark plan's masks.
#include <algorithm>
#include <map>

#include "framework/platform/text/words.h"
#include "qos/marks.h"
#include "qos/qos_internal.h"

namespace {

bool is_builtin(std::string_view chain) {
  return one_of(chain, {"PREROUTING", "INPUT", "FORWARD", "OUTPUT", "POSTROUTING"});
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_qos_chain(std::string_view name) {
  if (one_of(name, {"FILTER_IN", "FILTER_OUT"}) || name.substr(0, 6) == "SVQOS_") return true;
  return name.size() > 10 && name.substr(0, 7) == "FILTER_" &&
         (ends_with(name, "_IN") || ends_with(name, "_OUT"));
}

bool is_qos_rule(const std::vector<std::string> &words) {
  static const std::string forward_mask = "/" + marks::hex(marks::kForwardMask);
  static const std::string conn_mask = marks::hex(marks::kConnMask);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &w = words[i];
    if (w == "-j" && i + 1 < words.size() && (words[i + 1] == "IMQ" || is_qos_chain(words[i + 1])))
      return true;
    if (ends_with(w, forward_mask)) return true;
    if (w == "--nfmask" && i + 1 < words.size() && words[i + 1] == conn_mask) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> stale_rule_deletes(const std::string &saved) {
  std::map<std::string, int> count;
  std::vector<std::pair<std::string, int>> ours;
  for (std::string_view line : split_fields(saved, '\n')) {
    std::vector<std::string> words = split_words(line);
    if (words.size() < 2 || words[0] != "-A") continue;
    int n = ++count[words[1]];
    if (is_builtin(words[1]) && is_qos_rule(words)) ours.emplace_back(words[1], n);
  }
  // Highest number first, so that the numbers still to come stay right.
  std::sort(ours.begin(), ours.end(), [](const auto &a, const auto &b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  std::vector<std::string> out;
  for (const auto &o : ours) out.push_back("-D " + o.first + " " + std::to_string(o.second));
  return out;
}

std::vector<std::string> qos_chains(const std::string &saved) {
  std::vector<std::string> out;
  for (std::string_view line : split_fields(saved, '\n')) {
    if (line.empty() || line[0] != ':') continue;
    std::string_view name = line.substr(1, line.find(' ') - 1);
    if (is_qos_chain(name)) out.emplace_back(name);
  }
  return out;
}

std::string render_mangle_cleanup(const std::string &saved) {
  std::vector<std::string> deletes = stale_rule_deletes(saved), chains = qos_chains(saved);
  if (deletes.empty() && chains.empty()) return "";
  std::string out = "*mangle\n";
  for (const std::string &d : deletes) out += d + "\n";
  for (const std::string &c : chains) out += "-F " + c + "\n";
  for (const std::string &c : chains) out += "-X " + c + "\n";
  return out + "COMMIT\n";
}
