// inadyn.conf from the configuration: a pure function of a ConfigView.
//
// inadyn reads its file with libconfuse: inside double quotes a backslash
// escapes the next character and "${NAME}" is replaced by the environment
// variable NAME, so every stored value goes in with '\', '"' and '$'
// escaped, and a value with a control character (a line end would close
// the quotes for good) refuses the file.  When the client asks the router
// for its address (checkip-command), inadyn runs that command through the
// shell with INADYN_USER="<user name>" in front of it, unescaped: a user
// name that the shell would read inside double quotes ('"', '\', '$', '`')
// refuses the file then.
#include <cstdio>
#include <string>
#include <string_view>

#include "framework/platform/text/text.h"
#include "framework/platform/text/validate.h"
#include "framework/platform/text/words.h"
#include "services/ddns/ddns.h"

#ifndef DDNS_MAKER
#define DDNS_MAKER "Orvane"
#endif
#ifndef DDNS_CONTACT
#define DDNS_CONTACT "support@orvane.invalid"
#endif
// An address-echo service that answers over IPv6, and its path.
#ifndef DDNS_IPV6_CHECKIP_SERVER
#define DDNS_IPV6_CHECKIP_SERVER "one.one.one.one"
#endif

namespace {

// The password line of providers 27 and 32, which take the user name alone.
constexpr const char kPlaceholderPassword[] = "nopassword";
constexpr const char kCheckCommand[] = "/sbin/service checkwanip main";
constexpr size_t kHostMax = 127;

std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (char ch : value) {
    if (ch == '\\' || ch == '"' || ch == '$') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// A host name as inadyn takes it and as a cache file name: DNS letters,
// "*" and "@" for wildcard and apex records, no path separator.
bool host_ok(std::string_view host) {
  if (host.empty() || host.size() > kHostMax || host.front() == '.' ||
      host.find("..") != std::string_view::npos)
    return false;
  for (char ch : host) {
    bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!alnum && ch != '.' && ch != '-' && ch != '_' && ch != '*' && ch != '@') return false;
  }
  return true;
}

bool shell_quote_safe(std::string_view value) {
  return value.find_first_of("\"\\$`") == std::string_view::npos;
}

std::string suffix_of(int n) { return n == 1 ? "" : "_" + std::to_string(n); }

// The stored values that go into the file, checked.
bool values_ok(const ConfigView &c, const DdnsSelection &sel, Rendered &r) {
  const std::string keys[] = {sel.user_key,  sel.passwd_key, sel.hostname_key, "ddns_custom_5",
                              "ddns_path_5", "ORVANE_BOARD", "os_version"};
  for (const std::string &key : keys) {
    if (has_control_chars(c.get(key.c_str()))) {
      r.skip(key + ": a control character; no inadyn.conf");
      return false;
    }
  }
  if (sel.hosts.empty()) {
    r.skip(sel.hostname_key + ": no host name; no inadyn.conf");
    return false;
  }
  for (const std::string &host : sel.hosts) {
    if (!host_ok(host)) {
      r.skip(sel.hostname_key + ": not a host name; no inadyn.conf");
      return false;
    }
  }
  if (c.on("ddns_wan_ip") && !shell_quote_safe(c.get(sel.user_key.c_str()))) {
    r.skip(sel.user_key +
           ": a quote, backslash or '$', which the address check would run; "
           "no inadyn.conf");
    return false;
  }
  return true;
}

void credentials(const ConfigView &c, const DdnsSelection &sel, std::string &out) {
  std::string password = quoted(c.get(sel.passwd_key.c_str()));
  if (sel.index == 11 || sel.index == 28) {
    out += "password = " + password + "\n";
    return;
  }
  out += "username = " + quoted(c.get(sel.user_key.c_str())) + "\n";
  if (sel.index == 27 || sel.index == 32) password = quoted(kPlaceholderPassword);
  out += "password = " + password + "\n";
}

// Credentials, host list, ssl and wildcard: the same in both blocks.
void common_lines(const ConfigView &c, const DdnsSelection &sel, std::string &out) {
  credentials(c, sel, out);
  std::vector<std::string> names;
  for (const std::string &host : sel.hosts) names.push_back(quoted(host));
  out += "hostname = {" + join(names, ", ") + "}\n";
  out += std::string("ssl = ") + (c.on("ddns_ssl") ? "true" : "false") + "\n";
  if (c.on(sel.wildcard_key.c_str())) out += "wildcard = true\n";
}

std::string ipv4_block(const ConfigView &c, const DdnsSelection &sel) {
  std::string out = sel.index == kDdnsCustom
                        ? "custom namecheap {\n"
                        : std::string("provider ") + ddns_ipv4_identifier(sel.index) + " {\n";
  common_lines(c, sel, out);
  if (sel.index == kDdnsCustom) {
    out += "ddns-server = " + quoted(c.get("ddns_custom_5")) + "\n";
    out += "ddns-path = " + quoted(c.get("ddns_path_5")) + "\n";
  }
  if (c.on("ddns_wan_ip")) out += std::string("checkip-command = \"") + kCheckCommand + "\"\n";
  return out + "}\n";
}

std::string ipv6_block(const ConfigView &c, const DdnsSelection &sel) {
  std::string out = std::string("provider ") + sel.ipv6_id + " {\n";
  common_lines(c, sel, out);
  if (c.on("ddns_wan_ip")) {
    out += std::string("checkip-command = \"") + kCheckCommand + "\"\n";
  } else {
    out += "checkip-server = " DDNS_IPV6_CHECKIP_SERVER "\n";
    out += "checkip-path = /cdn-cgi/trace\n";
  }
  return out + "}\n";
}

}  // namespace

std::string ddns_cache_file(std::string_view host) {
  return DDNS_DIR "/" + std::string(host) + ".cache";
}

int write_ddns_providers(const ConfigView &c, DdnsSelection *out_sel, Rendered *out) {
  long n = c.get_int("ddns_enable", 1, kDdnsProviders, 0);
  if (n < 1) return -1;
  DdnsSelection sel;
  sel.index = static_cast<int>(n);
  std::string sfx = suffix_of(sel.index);
  sel.user_key = "ddns_username" + sfx;
  sel.passwd_key = "ddns_passwd" + sfx;
  sel.hostname_key = "ddns_hostname" + sfx;
  sel.wildcard_key = "ddns_wildcard" + sfx;
  if (c.on("ipv6_enable") && c.on("ddns_ipv6")) sel.ipv6_id = ddns_ipv6_identifier(sel.index);
  bool ipv6_only = sel.ipv6_id && c.on("ddns_ipv6_only");
  sel.ipv6_block = sel.ipv6_id != nullptr;
  sel.ipv4_block = !(sel.ipv6_id && (sel.index == 16 || ipv6_only));
  sel.hosts = split_words(c.get(sel.hostname_key.c_str()), " ");
  for (const std::string &host : sel.hosts) sel.cache_files.push_back(ddns_cache_file(host));
  if (out_sel) *out_sel = sel;
  if (!out) return 0;
  if (!values_ok(c, sel, *out)) {
    out->text.clear();
    return 0;
  }
  std::string agent = std::string(DDNS_MAKER " ") + c.get("ORVANE_BOARD") + "/" +
                      c.get("os_version") + " " DDNS_CONTACT;
  out->text += "user-agent = " + quoted(agent) + "\n";
  if (sel.ipv6_block) out->text += "allow-ipv6 = true\n";
  if (sel.ipv4_block) out->text += ipv4_block(c, sel);
  if (sel.ipv6_block) out->text += ipv6_block(c, sel);
  return 0;
}

Rendered render_inadyn_conf(const ConfigView &c) {
  Rendered r;
  long n = c.get_int("ddns_enable", 1, kDdnsProviders, 0);
  if (n < 1) return r;
  long days = c.get_int("ddns_force", 0, 24855, -1);  // seconds fit in an int
  if (days < 0) {
    if (!c.empty("ddns_force")) r.skip("ddns_force: not a number of days; 0");
    days = 0;
  }
  std::string head = std::string("period = ") + (n == 7 ? "900" : "600") + "\n" +
                     "forced-update = " + std::to_string(days * 86400) + "\n";
  Rendered providers;
  write_ddns_providers(c, nullptr, &providers);
  r.skipped.insert(r.skipped.end(), providers.skipped.begin(), providers.skipped.end());
  if (providers.text.empty()) return r;
  r.text = head + providers.text + "\n";
  return r;
}

std::vector<std::string> inadyn_argv(const ConfigView &c) {
  std::string level = c.get_or("ddns_loglevel", "notice");
  if (!one_of(level, {"none", "err", "info", "notice", "debug"})) level = "notice";
  std::vector<std::string> argv = {"inadyn",
                                   "--cache-dir=" DDNS_DIR,
                                   "-e",
                                   "ddns_success",
                                   "--exec-mode=compat",
                                   "-f",
                                   DDNS_CONF,
                                   "-P",
                                   DDNS_PID,
                                   "-l",
                                   level};
  if (c.match("ddns_once", "0")) argv.insert(argv.end(), {"-t", "30"});
  argv.push_back("-C");
  return argv;
}

std::optional<std::string> ddns_cache_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.empty() || has_control_chars(line)) return std::nullopt;
  std::string out(line.substr(0, 79));
  if (out.size() < 79 && line.size() < text.size()) out += '\n';
  return out;
}
