// /tmp/ppp and the options file of the PPPoE session.
//
// pppd reads its options and secrets files word by word: a word may be put
// in quotes, and inside it a backslash escapes the next character.  Every
// value from the store that lands in a word is written that way, so a quote
// or a blank in a password stays inside its word; values with control
// characters (a line end would start a new option) are refused outright.
#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/text/validate.h"
#include "network/wan/wan.h"

namespace {

constexpr size_t kCredentialMax = 79;  // user name and password are cut here

int to_int(const std::string &text) { return std::atoi(text.c_str()); }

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

// ppp_mppe is written as a line of its own: it may only hold MPPE option
// words (letters, digits, commas, hyphens), for example "mppe required,stateless".
bool mppe_line_ok(std::string_view s) {
  if (s.find("mppe") == std::string_view::npos) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == ',' || c == '-' || c == ' ')) return false;
  return true;
}

void note(std::vector<std::string> *notes, std::string text) {
  if (notes) notes->push_back(std::move(text));
}

void append_credentials(const KeyLookup &get, std::string &out) {
  std::string user = get("ppp_username").substr(0, kCredentialMax);
  std::string pass = get("ppp_passwd").substr(0, kCredentialMax);
  out += "usepeerdns\nuser '" + ppp_escape(user, '\'') + "'\npassword '" +
         ppp_escape(pass, '\'') + "'\n";
}

void append_mtu(const KeyLookup &get, std::string &out) {
  if (to_int(get("mtu_enable")) == 1) {
    int mtu = to_int(get("wan_mtu"));
    if (mtu > 0) out += "mtu " + std::to_string(mtu) + "\nmru " + std::to_string(mtu) + "\n";
    return;
  }
  int mtu = to_int(get("pppoe_ppp_mtu"));
  int mru = to_int(get("pppoe_ppp_mru"));
  if (mtu > 0) out += "mtu " + std::to_string(mtu) + "\n";
  if (mru > 0) out += "mru " + std::to_string(mru) + "\n";
}

void append_session(const KeyLookup &get, bool demand, std::string &out) {
  if (demand) {
    long idle = std::max(0L, static_cast<long>(to_int(get("ppp_idletime")))) * 60;
    out += "demand\nidle " + std::to_string(idle) +
           "\n10.112.112.112:10.112.112.113\nlcp-echo-interval " + std::to_string(idle * 2) +
           "\nlcp-echo-failure 10\nlcp-echo-adaptive\nipcp-accept-remote\nipcp-accept-local\n"
           "ktune\n";
  } else {
    out += "persist\nlcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive\n";
  }
  if (to_int(get("ipv6_enable")) == 1) {
    out += "+ipv6\n";
    if (demand) out += "ipv6 ,::123\n";
  }
}

}  // namespace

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

std::string ppp_secrets_line(std::string_view user, std::string_view password) {
  return "\"" + ppp_escape(user, '"') + "\" * \"" + ppp_escape(password, '"') + "\" *\n";
}

bool render_pppoe_options(const KeyLookup &get, const std::string &nic, std::string &out,
                          std::string &why, std::vector<std::string> *notes) {
  out.clear();
  if (!sv_valid_ifname(nic)) return why = "the PPPoE interface name is not valid", false;
  if (has_control_chars(get("ppp_username")) || has_control_chars(get("ppp_passwd")))
    return why = "the PPP user name or password holds control characters", false;
  bool demand = to_int(get("ppp_demand")) == 1;
  if (demand) out += "connect true\n";
  out += "plugin /usr/lib/rp-pppoe.so\n";
  std::string service = get("pppoe_service"), uniq = get("pppoe_host_uniq");
  if (!service.empty() && has_control_chars(service)) {
    note(notes, "pppoe_service holds control characters: left out");
    service.clear();
  }
  if (!uniq.empty() && !sv_valid_hex(uniq)) {
    note(notes, "pppoe_host_uniq is not hexadecimal: left out");
    uniq.clear();
  }
  if (!service.empty()) out += " rp_pppoe_service " + service_word(service);
  if (!uniq.empty()) out += " host-uniq " + uniq;
  out += "\nnic-" + nic + "\n";
  out += to_int(get("ppp_compression")) == 1 ? "mppc\n" : "noccp\nnomppc\n";
  out += "noipdefault\nnoauth\ndefaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\n";
  std::string mppe = get("ppp_mppe");
  if (!mppe.empty() && !mppe_line_ok(mppe)) {
    note(notes, "ppp_mppe is not an MPPE option: nomppe written");
    mppe.clear();
  }
  out += mppe.empty() ? std::string("nomppe\n") : mppe + "\n";
  if (to_int(get("ppp_mlppp")) == 1) out += "mp\n";
  append_credentials(get, out);
  out += to_int(get("ppp_asyncmap")) == 1 ? "asyncmap 0\n" : "default-asyncmap\n";
  append_mtu(get, out);
  if (to_int(get("ppp_debug")) == 1) out += "debug\n";
  append_session(get, demand, out);
  return true;
}
