// Dynamic DNS: the update client inadyn, its configuration
// /tmp/ddns/inadyn.conf from the provider tables, and its cache kept in the
// configuration store across restarts (ddns_cache, ddns_cache_ipv6 and the
// settings snapshot ddns_*_buf), so that a restart with unchanged settings
// does not make the client update again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"

#define DDNS_DIR "/tmp/ddns"
#define DDNS_CONF DDNS_DIR "/inadyn.conf"
#define DDNS_LOG DDNS_DIR "/ddns.log"
#define DDNS_PID "/var/run/inadyn.pid"

// Provider indexes run from 1 to kDdnsProviders; 5 is the custom provider.
constexpr int kDdnsProviders = 65;
constexpr int kDdnsCustom = 5;
// The client's provider names for an index: null when the provider has none
// (the custom provider's IPv4 name, and the IPv6 name of the providers
// without IPv6 updates).
const char *ddns_ipv4_identifier(int index);
const char *ddns_ipv6_identifier(int index);

// What the selected provider resolves to.
struct DdnsSelection {
  int index = 0;
  // The per-provider keys ("ddns_username", "ddns_username_12", ...).
  std::string user_key, passwd_key, hostname_key, wildcard_key;
  const char *ipv6_id = nullptr;  // the IPv6 name in use, or null
  bool ipv4_block = false;        // the file has an IPv4 block
  bool ipv6_block = false;        // and an IPv6 block
  // Every blank-separated word of the host-name key, and the cache file
  // the client keeps for each one (in the same order).
  std::vector<std::string> hosts;
  std::vector<std::string> cache_files;
};
// The cache file inadyn 2.10 keeps for a host name:
// "/tmp/ddns/<host>.cache", one per name, whatever the provider.
std::string ddns_cache_file(std::string_view host);

// Resolves the selected provider into sel (may be null) and, when out is
// given, renders the user-agent line and the provider blocks onto it.
// -1 when ddns_enable is no index from 1 to 65 (nothing resolved), else 0.
// A value that cannot be written safely refuses the blocks: out->text is
// then empty and the last skip says why.
int write_ddns_providers(const ConfigView &config, DdnsSelection *sel, Rendered *out);
// The whole of inadyn.conf (period, forced update, the providers, a last
// line end); an empty text when refused or when no provider is selected.
Rendered render_inadyn_conf(const ConfigView &config);
// The argument vector of the client.
std::vector<std::string> inadyn_argv(const ConfigView &config);
// The line of a cache file that is kept in the store: its first line, line
// end included, at most 79 characters; nothing when the text is no address
// line (control characters, or nothing at all).
std::optional<std::string> ddns_cache_line(std::string_view text);

// Operations the rest of the program calls.
void start_ddns();
void stop_ddns();
// The time client's stop (the row "ntpc"), which the WAN calls with the dynamic
// DNS stop.
void stop_ntpc();
int ddns_success_main(int argc, char **argv);
