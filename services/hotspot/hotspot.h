// The hotspot portals: the captive portal with RADIUS (chilli, in a generic
// form and in the form of an outside hotspot service), the splash page
// (nodogsplash, service splashd) and the authentication-server gateway
// (wifidog).  Each file is rendered from the configuration by a pure
// function (chilli_render.cpp, gateways_render.cpp) and written and run by
// the service operations (chilli.cpp, splashd.cpp, wifidog.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"

// ---------------------------------------------------------------------------
// The outside hotspot service: its fixed endpoints and its shared secret
// (provider.cpp; the secret is a build setting).
struct HotspotService {
  std::string radius1, radius2;   // RADIUS servers
  std::string secret;             // shared RADIUS and UAM secret; "" when none is built in
  std::string uam_host;           // default customer-portal host
  std::string domain;             // portal domain
  std::string ssid_prefix;        // the SSID preset is "<prefix>-<operator>_<location>"
  std::string registration_host;  // https://<host>/up.php
  std::string payment_host;       // allowed before login, with the UAM host
  std::vector<std::string> payment_networks;  // five address ranges allowed before login
  std::vector<std::string> allowed_domains;   // three domains allowed before login
};
const HotspotService &hotspot_service();
// The MAC-authentication password written when "chilli_macpasswd" is empty
// (a build setting; "" leaves the line out, and chilli uses its own).
const char *chilli_default_macpasswd();

// ---------------------------------------------------------------------------
// The captive portal.

enum class PortalMode { generic, hotspot };

struct ChilliFacts {
  PortalMode mode = PortalMode::generic;
  bool storage = false;        // persistent storage for the user's hooks (/jffs)
  std::string wan_face;        // safe_get_wan_face
  std::string wan_ipaddr;      // its current address
  HotspotService service;      // the hotspot service's constants
  std::string macpasswd;       // chilli_default_macpasswd()
};

// The daemon's tunnel hooks, /tmp/chilli/ip-up.sh and ip-down.sh.
struct ChilliHooks {
  Rendered up, down;
};
ChilliHooks render_chilli_hooks(const ConfigView &config, const ChilliFacts &facts);
// /tmp/chilli/hotss.conf (hotspot service) and /tmp/chilli/chilli.conf
// (generic).  A value that would not stay on its line is left out.
Rendered render_hotss_conf(const ConfigView &config, const ChilliFacts &facts);
Rendered render_chilli_conf(const ConfigView &config, const ChilliFacts &facts);
// /tmp/chilli/fonusers.local: "user:password" for each word user=password of
// "fon_userlist".
Rendered render_fonusers(const ConfigView &config);
// "chilli_additional" without its carriage returns.
std::string without_cr(std::string_view text);

// The remote key the hotspot service derives from the router's MAC text:
// MD5 of its first 17 characters d, then for i = 0..5 the two digits of
// (d[i] + d[i + 1]) mod 100.
std::string hotspot_remote_key(std::string_view mac);
// Percent-encoding of a URL query value (everything but letters, digits and
// "-._~").
std::string url_encode(std::string_view text);
// The registration request: https://<host>/up.php?mac=..&operator=..&
// location=..&remotekey=.., from "wl0_hwaddr" (':' as '-'),
// "hotss_operatorid", "hotss_locationid" and key.
std::string hotspot_registration_url(const ConfigView &config, const HotspotService &service,
                                     std::string_view key);

// ---------------------------------------------------------------------------
// The splash page and the gateway.

// The keys of the splash page that get a default when unset, in order.
struct SplashDefault {
  const char *key, *value;  // value null: the value of "lan_ifname"
};
const std::vector<SplashDefault> &splash_defaults();
Rendered render_nodogsplash_conf(const ConfigView &config);

struct WifidogFacts {
  std::string wan_face;  // safe_get_wan_face
};
Rendered render_wifidog_conf(const ConfigView &config, const WifidogFacts &facts);

// ---------------------------------------------------------------------------
// Operations the rest of the program calls.
void start_chilli();
void stop_chilli();
void restart_chilli();
void start_splashd();
void stop_splashd();
void start_wifidog();
void stop_wifidog();
