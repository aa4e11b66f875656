// /tmp/hosts: the router's own names, read by the DNS server (/etc/hosts
// links to it).  render_hosts builds the whole text from the configuration
// and the names a caller adds (the DNS server's static leases); the file is
// replaced whole, and only when its text changes, so that the DNS server
// never finds it missing or half written and an unchanged file is no reason
// to reload it.  Names come from the configuration and from static leases,
// so each is checked before it reaches the file.
#include <cctype>
#include <cstring>
#include <string>

#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/config_view.h"
#include "framework/platform/text/validate.h"
#include "network/lan/lan.h"
#include "network/lan/lan_internal.h"

namespace {

const char kHosts[] = "/tmp/hosts";

bool has_word(const std::string &text, const std::string &word) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start && text.compare(start, i - start, word) == 0) return true;
  }
  return false;
}

// The entry of a name: name, or name.lan_domain (at most 99 characters, a
// trailing dot of the domain dropped); "" when the domain is not valid.
std::string entry_of(const ConfigView &config, const HostName &h, Rendered &out) {
  const char *domain = config.get("lan_domain");
  if (!h.with_domain || !*domain || h.name == "localhost") return h.name;
  if (!sv_valid_domain(domain)) {
    out.skip("lan_domain is not a valid domain name, not used");
    return "";
  }
  std::string entry = (h.name + "." + domain).substr(0, 99);
  if (entry.size() > 1 && entry.back() == '.') entry.pop_back();
  return entry;
}

// Appends "address<TAB>entry" to out unless the entry is already a word of
// text (out's text, or the file's).
void add_line(Rendered &out, const ConfigView &config, const HostName &h,
              const std::string &text) {
  if (!sv_valid_hostname(h.name) || !(sv_valid_ipaddr(h.address) || sv_valid_ip6addr(h.address))) {
    out.skip("skipping invalid host entry for /tmp/hosts");
    return;
  }
  std::string entry = entry_of(config, h, out);
  if (!entry.empty() && !has_word(text, entry)) out.line(h.address + "\t" + entry);
}

}  // namespace

Rendered render_hosts(const ConfigView &config, const std::vector<HostName> &extra) {
  Rendered out;
  add_line(out, config, {"localhost", "127.0.0.1", false}, out.text);
  const char *host = config.get_or("wan_hostname", config.get("router_name"));
  if (*host) {
    const char *lan_ip = config.get("lan_ipaddr");
    add_line(out, config, {host, lan_ip, false}, out.text);
    add_line(out, config, {host, lan_ip, true}, out.text);
  }
  for (const HostName &h : extra) add_line(out, config, h, out.text);
  return out;
}

int write_hosts(const std::vector<HostName> &extra) {
  Rendered r = render_hosts(store_view(), extra);
  log_skips("hosts", r);
  return write_file_if_changed(kHosts, r.text, 0644);
}

void write_hosts_file() { write_hosts({}); }

void add_host(const char *name, const char *address, bool with_domain) {
  if (!name || !address) return;
  std::string text;
  read_trusted(kHosts, &text);
  Rendered r;
  add_line(r, store_view(), {name, address, with_domain}, text);
  log_skips("hosts", r);
  if (!r.text.empty()) append_file(kHosts, r.text, 0644);
}
