// /tmp/ppp, the credentials and the options file of the PPPoE sessions
// (plain and dual-access).
//
// pppd reads its options and secrets files word by word: a word may be put
// in quotes, and inside it a backslash escapes the next character.  Every
// value from the store that lands in a word is written that way, so a quote
// or a blank in a password stays inside its word; values with control
// characters (a line end would start a new option) are refused outright.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/text/validate.h"
#include "network/wan/ppp.h"

namespace {

// pppd keeps the idle time and the echo interval (twice the idle time, in
// seconds) in an int.
constexpr long kIdleMinutesMax = 2147483647L / 120;
constexpr long kIdleMinutesDefault = 5;

// A number at the start of the text (what pppd would have read of it).
int leading_int(const char *text) { return std::atoi(text); }

bool plain_word(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || std::strchr("._:/@+-", c))) return false;
  return true;
}

// The service name as one word: bare when plain, else quoted.
std::string service_word(std::string_view s) {
  return plain_word(s) ? std::string(s) : "'" + ppp_escape(s, '\'') + "'";
}

void append_credentials(const PppCredentials &cred, std::string &out) {
  out += "usepeerdns\nuser '" + ppp_escape(cred.user, '\'') + "'\npassword '" +
         ppp_escape(cred.password, '\'') + "'\n";
}

// An automatic MTU on PPPoE writes the session's MTU; a manual one wan_mtu;
// otherwise the PPP MTU and MRU keys.
void append_mtu(const ConfigView &c, const PppoeFacts &facts, std::string &out) {
  int mtu = facts.session_mtu;
  if (mtu == 0 && leading_int(c.get("mtu_enable")) == 1) {
    mtu = leading_int(c.get("wan_mtu"));
    if (mtu <= 0) return;
  }
  if (mtu > 0) {
    out += "mtu " + std::to_string(mtu) + "\nmru " + std::to_string(mtu) + "\n";
    return;
  }
  int ppp_mtu = leading_int(c.get("pppoe_ppp_mtu"));
  int ppp_mru = leading_int(c.get("pppoe_ppp_mru"));
  if (ppp_mtu > 0) out += "mtu " + std::to_string(ppp_mtu) + "\n";
  if (ppp_mru > 0) out += "mru " + std::to_string(ppp_mru) + "\n";
}

void append_session(const ConfigView &c, const PppoeFacts &facts, std::string &out, Rendered &r) {
  bool demand = !facts.dual && leading_int(c.get("ppp_demand")) == 1;
  if (demand) {
    long idle = ppp_idle_seconds(c, r);
    out += "demand\nidle " + std::to_string(idle) + "\n10.112.112.112:10.112.112.113\nlcp-echo-interval " +
           std::to_string(idle * 2) +
           "\nlcp-echo-failure 10\nlcp-echo-adaptive\nipcp-accept-remote\nipcp-accept-local\n"
           "ktune\n";
  } else {
    out += "persist\nlcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive\n";
  }
  if (leading_int(c.get("ipv6_enable")) == 1) {
    if (facts.dual) {
      out += "ipv6 ,\n";
    } else {
      out += "+ipv6\n";
      if (demand) out += "ipv6 ,::123\n";
    }
  }
}

// The service name and host-unique tag line; unsafe values are left out.
std::string discovery_line(const ConfigView &c, Rendered &r) {
  std::string service = c.get("pppoe_service"), uniq = c.get("pppoe_host_uniq");
  if (!service.empty() && has_control_chars(service)) {
    r.skip("pppoe_service holds control characters: left out");
    service.clear();
  }
  if (!uniq.empty() && !sv_valid_hex(uniq)) {
    r.skip("pppoe_host_uniq is not hexadecimal: left out");
    uniq.clear();
  }
  std::string line;
  if (!service.empty()) line += " rp_pppoe_service " + service_word(service);
  if (!uniq.empty()) line += " host-uniq " + uniq;
  return line + "\n";
}

std::string mppe_lines(const ConfigView &c, Rendered &r) {
  std::string mppe = c.get("ppp_mppe");
  if (mppe.empty()) return "nomppe\n";
  if (mppe_line_ok(mppe)) return mppe + "\n";
  r.skip("ppp_mppe is not a line of MPPE options: nomppe written");
  return "nomppe\n";
}

// Words of the MPPE option line.
const char *const kMppeSuboptions[] = {"required", "stateless", "stateful", "no40", "no56", "no128"};
const char *const kMppeWords[] = {"require-mppe", "require-mppe-40", "require-mppe-128", "nomppe",
                                  "nomppe-40",    "nomppe-128",      "nomppe-stateful",  "mppe-stateful"};

template <size_t N>
bool among(const std::string &word, const char *const (&set)[N]) {
  for (const char *w : set)
    if (word == w) return true;
  return false;
}

}  // namespace

long ppp_idle_seconds(const ConfigView &c, Rendered &r) {
  long minutes = c.get_int("ppp_idletime", 0, kIdleMinutesMax, -1);
  if (minutes < 0 && !c.empty("ppp_idletime")) {
    r.skip("ppp_idletime is not a number of minutes from 0 to " + std::to_string(kIdleMinutesMax) +
           ": " + std::to_string(kIdleMinutesDefault) + " used");
    minutes = kIdleMinutesDefault;
  }
  return minutes < 0 ? 0 : minutes * 60;
}

bool ppp_credential_ok(std::string_view value) {
  return !has_control_chars(value) && value.size() <= kPppCredentialMax;
}

std::optional<PppCredentials> ppp_credentials(const ConfigView &c, const char *user_key,
                                              const char *password_key, std::string *why) {
  for (const char *key : {user_key, password_key}) {
    std::string_view value = c.get(key);
    const char *broken = has_control_chars(value)          ? "holds control characters"
                         : value.size() > kPppCredentialMax ? "is longer than 79 characters"
                                                            : nullptr;
    if (broken) {
      if (why) *why = std::string(key) + " " + broken;
      return std::nullopt;
    }
  }
  return PppCredentials{c.get(user_key), c.get(password_key)};
}

void link_ppp_hooks() {
  symlink_force("/sbin/rc", PPP_DIR "/ip-up");
  symlink_force("/sbin/rc", PPP_DIR "/ip-down");
}

bool mppe_line_ok(std::string_view line) {
  if (line.empty() || line.size() > 128) return false;
  std::vector<std::string> words = split_words(line, " ");
  if (words.empty() || join(words, " ") != line) return false;  // single blanks, nothing else
  if (words[0] == "mppe") {
    if (words.size() > 2) return false;
    if (words.size() == 1) return true;
    std::vector<std::string> subs = split_words(words[1], ",");
    if (subs.empty() || join(subs, ",") != words[1]) return false;
    for (const std::string &s : subs)
      if (!among(s, kMppeSuboptions)) return false;
    return true;
  }
  for (const std::string &w : words)
    if (!among(w, kMppeWords)) return false;
  return true;
}

bool ensure_ppp_dir() {
  struct stat st;
  if (lstat(PPP_DIR, &st) != 0) return mkdir_p(PPP_DIR, 0755) == 0;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    orvane_loginfo("wan", "%s is not a directory of ours: PPP files not written", PPP_DIR);
    return false;
  }
  if (st.st_mode & 022) chmod(PPP_DIR, 0755);
  return true;
}

std::string ppp_escape(std::string_view value, char quote) {
  std::string out;
  out.reserve(value.size() + 2);
  for (char c : value) {
    if (c == '\\' || c == quote) out += '\\';
    out += c;
  }
  return out;
}

std::string ppp_secrets_line(std::string_view user, std::string_view password,
                             std::string_view addresses) {
  return "\"" + ppp_escape(user, '"') + "\" * \"" + ppp_escape(password, '"') + "\" " +
         std::string(addresses) + "\n";
}

Rendered render_pppoe_options(const ConfigView &c, const PppoeFacts &facts) {
  Rendered r;
  auto refuse = [&r](const std::string &why) {
    r.text.clear();
    r.skip(why);
    return r;
  };
  if (!sv_valid_ifname(facts.nic)) return refuse("the PPPoE interface name is not valid");
  std::string why;
  auto cred = ppp_credentials(c, "ppp_username", "ppp_passwd", &why);
  if (!cred) return refuse(why);
  std::string &out = r.text;
  if (!facts.dual && leading_int(c.get("ppp_demand")) == 1) out += "connect true\n";
  out += "plugin /usr/lib/rp-pppoe.so\n";
  out += discovery_line(c, r);
  out += "nic-" + facts.nic + "\n";
  out += leading_int(c.get("ppp_compression")) == 1 ? "mppc\n" : "noccp\nnomppc\n";
  out += "noipdefault\nnoauth\ndefaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\n";
  out += mppe_lines(c, r);
  if (leading_int(c.get("ppp_mlppp")) == 1) out += "mp\n";
  append_credentials(*cred, out);
  out += leading_int(c.get("ppp_asyncmap")) == 1 ? "asyncmap 0\n" : "default-asyncmap\n";
  append_mtu(c, facts, out);
  if (leading_int(c.get("ppp_debug")) == 1) out += "debug\n";
  append_session(c, facts, out, r);
  return r;
}
