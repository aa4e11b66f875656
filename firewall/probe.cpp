// What the running system offers: the platform's own netfilter extensions
// (TRIGGER, IMQ, webstr, layer-7, peer-to-peer, the MAC destination match)
// are missing from stock systems, and a line using one would take its whole
// table with it.  Each needs the iptables extension library and the kernel
// side (a registered target or match, or a module that provides it).
#include <glob.h>
#include <sys/utsname.h>

#include <cstring>
#include <set>

#include "firewall/firewall_internal.h"
#include "framework/platform/shutils.h"

namespace {

// The directory iptables loads its extensions from, "" when none is found
// (an iptables with built-in extensions).
std::string xtables_dir() {
  static const char *const fixed[] = {"/usr/lib/xtables", "/usr/lib64/xtables", "/lib/xtables",
                                      "/usr/local/lib/xtables"};
  std::vector<std::string> dirs(std::begin(fixed), std::end(fixed));
  glob_t g{};
  if (glob("/usr/lib/*/xtables", 0, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i) dirs.emplace_back(g.gl_pathv[i]);
  globfree(&g);
  for (const auto &d : dirs)
    if (f_exists((d + "/libxt_standard.so").c_str()) || f_exists((d + "/libxt_tcp.so").c_str()))
      return d;
  return "";
}

bool extension(const std::string &dir, const char *name) {
  if (dir.empty()) return true;
  return f_exists((dir + "/libxt_" + name + ".so").c_str()) ||
         f_exists((dir + "/libipt_" + name + ".so").c_str());
}

// The kernel side: a target or match already registered, or a module that
// provides it.  Only a module index that lacks it says no; without an index
// the load itself will tell.
struct Kernel {
  std::string targets, matches, modules_dir, index;
  bool has_index = false;

  Kernel() {
    targets = file_to_string("/proc/net/ip_tables_targets");
    matches = file_to_string("/proc/net/ip_tables_matches");
    utsname u{};
    if (uname(&u) == 0) modules_dir = std::string("/lib/modules/") + u.release;
    for (const char *f : {"/modules.dep", "/modules.builtin"}) {
      std::string path = modules_dir + f;
      if (!modules_dir.empty() && f_exists(path.c_str())) {
        has_index = true;
        index += file_to_string(path.c_str());
      }
    }
  }
  bool has(const char *name, bool target) const {
    for (const auto &w : split_words(target ? targets : matches, "\n"))
      if (w == name) return true;
    for (const char *prefix : {"xt_", "ipt_"}) {
      std::string ko = std::string(prefix) + name + ".ko";
      if (!modules_dir.empty() && f_exists((modules_dir + "/" + ko).c_str())) return true;
      if (index.find("/" + ko) != std::string::npos) return true;
    }
    return !has_index;
  }
};

bool offers(const std::string &dir, const Kernel &k, const char *name, bool target) {
  return extension(dir, name) && k.has(name, target);
}

struct Feature {
  const char *token;  // as it appears in a rule line
  bool FwOffers::*flag;
  const char *what;
};
const Feature kFeatures[] = {
    {"-j TRIGGER", &FwOffers::trigger, "the TRIGGER target"},
    {"-j IMQ", &FwOffers::imq, "the IMQ target"},
    {"-m webstr", &FwOffers::webstr, "the webstr match"},
    {"-m layer7", &FwOffers::layer7, "the layer7 match"},
    {"-m ipp2p", &FwOffers::ipp2p, "the ipp2p match"},
    {"--mac-destination", &FwOffers::mac_destination, "the MAC destination match"},
};

bool uses(const std::string &line, const char *token) {
  for (size_t pos = 0; (pos = line.find(token, pos)) != std::string::npos; ++pos) {
    size_t end = pos + std::strlen(token);
    bool start_ok = pos == 0 || line[pos - 1] == ' ';
    if (start_ok && (end == line.size() || line[end] == ' ')) return true;
  }
  return false;
}

}  // namespace

FwOffers probe_offers() {
  FwOffers o;
  std::string dir = xtables_dir();
  Kernel k;
  o.trigger = offers(dir, k, "TRIGGER", true);
  o.imq = offers(dir, k, "IMQ", true);
  o.webstr = offers(dir, k, "webstr", false);
  o.layer7 = offers(dir, k, "layer7", false);
  o.ipp2p = offers(dir, k, "ipp2p", false);
  // The stock mac match knows only the source address.
  o.mac_destination =
      dir.empty() ||
      file_to_string((dir + "/libxt_mac.so").c_str()).find("mac-destination") != std::string::npos;
  return o;
}

std::vector<std::string> drop_unsupported(FwRuleset &rs, const FwOffers &offers) {
  std::vector<std::string> dropped;
  std::vector<bool> gone(rs.lines.size());
  std::set<int> records;  // left out whole: a record is never half-loaded
  for (size_t i = 0; i < rs.lines.size(); ++i) {
    const RuleLine &l = rs.lines[i];
    if (l.text.empty() || l.text[0] != '-') continue;
    const Feature *missing = nullptr;
    for (const auto &f : kFeatures)
      if (!(offers.*f.flag) && uses(l.text, f.token)) missing = &f;
    if (!missing) continue;
    fw_log("rule left out, this system lacks %s: %s", missing->what, printable(l.text).c_str());
    dropped.push_back(l.text);
    gone[i] = true;
    if (l.record && records.insert(l.record).second)
      fw_log("%s: left out whole, this system lacks a part of it",
             rs.records[size_t(l.record)].c_str());
  }
  if (dropped.empty()) return dropped;
  std::vector<RuleLine> kept;
  kept.reserve(rs.lines.size());
  for (size_t i = 0; i < rs.lines.size(); ++i)
    if (!gone[i] && !records.count(rs.lines[i].record)) kept.push_back(std::move(rs.lines[i]));
  rs.lines = std::move(kept);
  return dropped;
}
