// The DHCP client's argument vector and the checks of the lease values its
// event script receives.  A lease comes from whatever server answers on the
// WAN: every value is checked before it is stored, written to a file or
// passed on, and a bad one is left out with a log line.
#include <cstdio>
#include <cstring>

#include "framework/platform/shutils.h"
#include "framework/platform/text/validate.h"
#include "network/wan/wan.h"

namespace {

void note(std::vector<std::string> *notes, std::string text) {
  if (notes) notes->push_back(std::move(text));
}

// "0x4d:" and every byte of the user class as two upper-case hex digits.
std::string user_class_option(const std::string &value) {
  std::string out = "0x4d:";
  char hex[3];
  for (unsigned char c : value) {
    std::snprintf(hex, sizeof hex, "%02X", c);
    out += hex;
  }
  return out;
}

// A hex option: udhcpc exits at once on a value that is not hex, and the WAN
// would silently never come up.
void push_hex_option(std::vector<std::string> &argv, const char *code, const std::string &value,
                     const char *key, std::vector<std::string> *notes) {
  if (value.empty()) return;
  if (!sv_valid_hex(value)) {
    note(notes, std::string(key) + " is not hexadecimal: option " + code + " left out");
    return;
  }
  argv.insert(argv.end(), {"-x", std::string(code) + ":" + value});
}

void push_vendor_class(std::vector<std::string> &argv, const std::string &value,
                       std::vector<std::string> *notes) {
  if (value.empty()) return;
  if (has_control_chars(value)) {
    note(notes, "dhcpc_vendorclass holds control characters: left out");
    return;
  }
  argv.insert(argv.end(), {"-V", value});
}

void push_main_client_options(const KeyLookup &get, bool auth, std::vector<std::string> &argv,
                              std::vector<std::string> *notes) {
  if (!auth) push_vendor_class(argv, get("dhcpc_vendorclass"), notes);
  std::string request = get("dhcpc_requestip");
  if (!request.empty()) {
    if (sv_valid_ipaddr(request))
      argv.insert(argv.end(), {"-r", request});
    else
      note(notes, "dhcpc_requestip is not an address: left out");
  }
  std::string host = get("wan_hostname").substr(0, 127);
  if (!host.empty()) {
    if (sv_valid_hostname(host))
      argv.insert(argv.end(), {"-x", "hostname:" + host});
    else
      note(notes, "wan_hostname is not a host name: left out");
  }
}

}  // namespace

std::vector<std::string> dhcpc_argv(const KeyLookup &get, const char *ifname, const char *pidfile,
                                    const char *script, std::vector<std::string> *notes) {
  bool main_client = pidfile == nullptr;
  std::vector<std::string> argv = {"udhcpc", "-i", ifname,
                                   "-p", pidfile ? pidfile : DHCPC_PIDFILE,
                                   "-s", script ? script : DHCPC_SCRIPT,
                                   "-O", "routes"};
  std::string classless = get("dhcpc_121");
  if (classless.empty() || classless == "1")
    argv.insert(argv.end(), {"-O", "msstaticroutes", "-O", "staticroutes"});
  bool auth = get("wan_proto") == "dhcp_auth";
  if (auth) {
    push_hex_option(argv, "0x5a", get("dhcp_authentication"), "dhcp_authentication", notes);
    push_hex_option(argv, "0x3d", get("dhcp_clientid"), "dhcp_clientid", notes);
    push_vendor_class(argv, get("dhcpc_vendorclass"), notes);
    std::string user_class = get("dhcp_userclass");
    if (!user_class.empty()) argv.insert(argv.end(), {"-x", user_class_option(user_class)});
  }
  if (main_client) push_main_client_options(get, auth, argv, notes);
  return argv;
}

bool lease_address_ok(std::string_view value) { return sv_valid_ipaddr(value); }

bool lease_netmask_ok(std::string_view value) { return sv_valid_netmask(value); }

bool lease_seconds_ok(std::string_view value) { return sv_valid_uint(value); }

bool lease_domain_ok(std::string_view value) {
  if (value.empty() || value.size() > 255) return false;
  std::vector<std::string> names = split_words(value, " ");
  if (names.empty()) return false;
  for (const std::string &name : names)
    if (!sv_valid_domain(name)) return false;
  return true;
}

std::string lease_dns_list(std::string_view value, int *dropped) {
  std::string out;
  int bad = 0;
  // A line end inside the list is an attempt at a resolver line of its own:
  // the whole list goes.
  if (has_control_chars(value)) {
    if (dropped) *dropped = static_cast<int>(split_words(value, " ").size());
    return out;
  }
  for (const std::string &word : split_words(value, " ")) {
    if (!sv_valid_ipaddr(word) && !sv_valid_ip6addr(word)) {
      bad++;
      continue;
    }
    out += (out.empty() ? "" : " ") + word;
  }
  if (dropped) *dropped = bad;
  return out;
}

std::string lease_expiry_text(unsigned long long uptime, unsigned long long lease) {
  return std::to_string(uptime + lease);
}
