// /tmp/hosts: the router's own names, read by the DNS server.  The file is
// rebuilt from scratch by write_hosts_file and grown one line at a time by
// add_host; names come from the configuration and from static leases, so
// each is checked before it reaches the file.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "framework/platform/files/safefile.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/validate.h"
#include "network/lan/lan.h"

namespace {

const char kHosts[] = "/tmp/hosts";

bool file_has_word(const std::string &text, const std::string &word) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start && text.compare(start, i - start, word) == 0) return true;
  }
  return false;
}

// The line "ip<TAB>name" to add to a file holding text; "" when the entry is
// invalid (logged) or the name already occurs there as a word.
std::string host_line(const std::string &text, const char *ip, const char *name) {
  if (!ip || !name) return "";
  if (!sv_valid_hostname(name) || !(sv_valid_ipaddr(ip) || sv_valid_ip6addr(ip))) {
    orvane_loginfo("hosts", "skipping invalid host entry for /tmp/hosts");
    return "";
  }
  if (file_has_word(text, name)) return "";
  return std::string(ip) + "\t" + name + "\n";
}

// name, or name.lan_domain when with_domain is set, "lan_domain" is not empty
// and the name is not "localhost"; "" when that domain is no valid domain.
std::string host_entry(const char *name, bool with_domain) {
  const char *domain = nvram_safe_get("lan_domain");
  if (!with_domain || !*domain || !strcmp(name, "localhost")) return name;
  if (!sv_valid_domain(domain)) {
    orvane_loginfo("hosts", "lan_domain is not a valid domain name, not used");
    return "";
  }
  char entry[100];
  orvane_snprintf(entry, sizeof entry, "%s.%s", name, domain);
  size_t len = strlen(entry);
  if (len > 1 && entry[len - 1] == '.') entry[len - 1] = 0;
  return entry;
}

}  // namespace

void add_host_entry(const char *ip, const char *name) {
  std::string line = host_line(f_exists(kHosts) ? file_to_string(kHosts) : "", ip, name);
  if (!line.empty()) append_file(kHosts, line, 0644);
}

void add_host(const char *name, const char *address, bool with_domain) {
  if (!name || !address) return;
  std::string entry = host_entry(name, with_domain);
  if (!entry.empty()) add_host_entry(address, entry.c_str());
}

// The file is replaced whole, so that the DNS server never finds it missing
// or half written.
void write_hosts_file() {
  std::string text = host_line("", "127.0.0.1", "localhost");
  const char *host = nvram_safe_get("wan_hostname");
  if (!*host) host = nvram_safe_get("router_name");
  if (*host) {
    const char *lan_ip = nvram_safe_get("lan_ipaddr");
    text += host_line(text, lan_ip, host);
    std::string entry = host_entry(host, true);
    if (!entry.empty()) text += host_line(text, lan_ip, entry.c_str());
  }
  write_file_atomic(kHosts, text, 0644);
}
