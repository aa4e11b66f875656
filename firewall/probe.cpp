// What the running system offers: the platform's own netfilter extensions
// (TRIGGER, IMQ, webstr, layer-7, peer-to-peer, the MAC destination match)
// are missing from stock systems, and a line using one would take its whole
// table with it.  Each needs the iptables extension library and the kernel
// side (a registered target or match, or a module that provides it).  The
// lines are read first, and the system is probed only for what they use.
#include <sys/utsname.h>

#include <cstring>
#include <set>

#include "firewall/firewall_internal.h"
#include "framework/platform/shutils.h"

namespace {

// The directory iptables loads its extensions from, "" when none is found
// (an iptables with built-in extensions): a fixed place, or the machine's
// multiarch library directory (/usr/lib/x86_64-linux-gnu/xtables).
bool is_xtables_dir(const std::string &d) {
  return f_exists((d + "/libxt_standard.so").c_str()) || f_exists((d + "/libxt_tcp.so").c_str());
}

// The multiarch name of this machine's library directory, as Debian and
// its kin lay it out.
std::string multiarch_dir() {
  utsname u{};
  if (uname(&u) != 0) return "";
  std::string m = u.machine;
  if (m == "x86_64" || m == "aarch64" || m == "mips" || m == "mipsel" || m == "mips64")
    return "/usr/lib/" + m + "-linux-gnu";
  if (m.compare(0, 3, "arm") == 0) return "/usr/lib/arm-linux-gnueabihf";
  if (m.size() == 4 && m[0] == 'i' && m.compare(2, 2, "86") == 0) return "/usr/lib/i386-linux-gnu";
  return "";
}

std::string find_xtables_dir() {
  for (const char *d : {"/usr/lib/xtables", "/lib/xtables", "/usr/lib64/xtables",
                        "/usr/local/lib/xtables"})
    if (is_xtables_dir(d)) return d;
  std::string multiarch = multiarch_dir();
  if (!multiarch.empty() && is_xtables_dir(multiarch + "/xtables")) return multiarch + "/xtables";
  return "";
}

const std::string &xtables_dir() {
  static const std::string *dir = new std::string(find_xtables_dir());
  return *dir;
}

bool extension(const char *name) {
  const std::string &dir = xtables_dir();
  if (dir.empty()) return true;
  return f_exists((dir + "/libxt_" + name + ".so").c_str()) ||
         f_exists((dir + "/libipt_" + name + ".so").c_str());
}

// The module index of the running kernel (modules.dep and modules.builtin),
// read only when a feature is neither registered nor built in; has is false
// when the kernel has none.
struct ModuleIndex {
  std::string dir, text;
  bool has = false;
  ModuleIndex() {
    utsname u{};
    if (uname(&u) == 0) dir = std::string("/lib/modules/") + u.release;
    for (const char *f : {"/modules.dep", "/modules.builtin"}) {
      std::string path = dir + f;
      if (!dir.empty() && f_exists(path.c_str())) {
        has = true;
        text += file_to_string(path.c_str());
      }
    }
  }
  // Without an index the load itself will tell.
  bool provides(const char *name) const {
    if (!has) return true;
    for (const char *prefix : {"xt_", "ipt_"}) {
      std::string ko = std::string(prefix) + name + ".ko";
      if (f_exists((dir + "/" + ko).c_str()) || text.find("/" + ko) != std::string::npos)
        return true;
    }
    return false;
  }
};

// The kernel side: a target or match registered (or its module built in or
// loaded), or a module that provides it.
bool kernel_offers(const char *name) {
  for (const char *prefix : {"xt_", "ipt_"})
    if (kernel_has_module((prefix + std::string(name)).c_str())) return true;
  static const ModuleIndex *index = new ModuleIndex;
  return index->provides(name);
}

bool offers(const char *name) { return extension(name) && kernel_offers(name); }

struct Feature {
  const char *token;  // as it appears in a rule line
  bool FwOffers::*flag;
  const char *what;
  unsigned bit;
};
const Feature kFeatures[] = {
    {"-j TRIGGER", &FwOffers::trigger, "the TRIGGER target", kFwTrigger},
    {"-j IMQ", &FwOffers::imq, "the IMQ target", kFwImq},
    {"-m webstr", &FwOffers::webstr, "the webstr match", kFwWebstr},
    {"-m layer7", &FwOffers::layer7, "the layer7 match", kFwLayer7},
    {"-m ipp2p", &FwOffers::ipp2p, "the ipp2p match", kFwIpp2p},
    {"--mac-destination", &FwOffers::mac_destination, "the MAC destination match",
     kFwMacDestination},
};

// The features a rule line uses, each token a word of its own.  Every
// token starts with '-': only those places are compared, and only with the
// tokens whose next letters fit.
unsigned line_features(std::string_view line) {
  unsigned bits = 0;
  for (size_t pos = line.find('-'); pos != std::string_view::npos; pos = line.find('-', pos + 1)) {
    if ((pos > 0 && line[pos - 1] != ' ') || pos + 3 >= line.size()) continue;
    char kind = line[pos + 1];
    if (kind != 'j' && kind != 'm' && kind != '-') continue;
    for (const auto &f : kFeatures) {
      std::string_view token = f.token;
      // The letter after the option tells the tokens apart: most places
      // fail there, before a comparison.
      if (token[1] != kind || line[pos + 3] != token[3] ||
          line.compare(pos, token.size(), token) != 0)
        continue;
      size_t end = pos + token.size();
      if (end == line.size() || line[end] == ' ') bits |= f.bit;
    }
  }
  return bits;
}

}  // namespace

FwOffers probe_offers(unsigned wanted) {
  FwOffers o;
  if (wanted & kFwTrigger) o.trigger = offers("TRIGGER");
  if (wanted & kFwImq) o.imq = offers("IMQ");
  if (wanted & kFwWebstr) o.webstr = offers("webstr");
  if (wanted & kFwLayer7) o.layer7 = offers("layer7");
  if (wanted & kFwIpp2p) o.ipp2p = offers("ipp2p");
  // The stock mac match knows only the source address.
  if (wanted & kFwMacDestination)
    o.mac_destination =
        xtables_dir().empty() ||
        file_to_string((xtables_dir() + "/libxt_mac.so").c_str()).find("mac-destination") !=
            std::string::npos;
  return o;
}

std::vector<std::string> drop_unsupported(FwRuleset &rs, const FwOffers &offers) {
  return drop_unsupported(rs, [&](unsigned) { return offers; });
}

// The lines are read once: what each uses, then what of that the system
// lacks.
std::vector<std::string> drop_unsupported(FwRuleset &rs,
                                          const std::function<FwOffers(unsigned)> &probe) {
  std::vector<std::string> dropped;
  std::vector<unsigned char> uses(rs.lines.size());
  unsigned used = 0;
  for (size_t i = 0; i < rs.lines.size(); ++i) {
    const std::string &text = rs.lines[i].text;
    if (text.empty() || text[0] != '-') continue;
    uses[i] = static_cast<unsigned char>(line_features(text));
    used |= uses[i];
  }
  if (!used) return dropped;
  FwOffers offers = probe(used);
  unsigned lacking = 0;
  for (const auto &f : kFeatures)
    if (!(offers.*f.flag)) lacking |= f.bit;
  if (!(used & lacking)) return dropped;
  std::vector<bool> gone(rs.lines.size());
  std::set<int> records;  // left out whole: a record is never half-loaded
  for (size_t i = 0; i < rs.lines.size(); ++i) {
    const RuleLine &l = rs.lines[i];
    unsigned missing_bits = uses[i] & lacking;
    if (!missing_bits) continue;
    const Feature *missing = nullptr;
    for (const auto &f : kFeatures)
      if (missing_bits & f.bit) missing = &f;
    fw_log("rule left out, this system lacks %s: %s", missing->what, printable(l.text).c_str());
    dropped.push_back(l.text);
    gone[i] = true;
    if (l.record && records.insert(l.record).second)
      fw_log("%s: left out whole, this system lacks a part of it",
             rs.records[size_t(l.record)].c_str());
  }
  if (dropped.empty()) return dropped;
  // Kept lines close up in place.
  size_t kept = 0;
  for (size_t i = 0; i < rs.lines.size(); ++i) {
    if (gone[i] || (!records.empty() && records.count(rs.lines[i].record))) continue;
    if (kept != i) rs.lines[kept] = std::move(rs.lines[i]);
    ++kept;
  }
  rs.lines.resize(kept);
  return dropped;
}
