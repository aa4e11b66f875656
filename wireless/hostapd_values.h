// Reading per-interface keys for the daemon files: numbers within what the
// daemon accepts, flags, and free text that must stay one value.  A value
// that is not acceptable falls back to its default with a skip line, or,
// where no default can stand in for it, makes the caller leave the access
// point out.
#pragma once

#include <string>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"
#include "wireless/hostapd.h"

class KeyReader {
 public:
  KeyReader(const ConfigView &config, std::string prefix, Rendered &out)
      : config_(config), prefix_(std::move(prefix)), out_(out) {}
  // "<prefix>_<name>"
  std::string key(const char *name) const { return prefix_ + "_" + name; }
  const char *get(const char *name) const { return config_.get(key(name).c_str()); }
  bool is(const char *name, const char *text) const { return config_.match(key(name).c_str(), text); }
  bool empty(const char *name) const { return config_.empty(key(name).c_str()); }
  // A decimal number from low to high; def when unset or empty, def with a
  // skip line when it is something else.
  long num(const char *name, long low, long high, long def) const;
  // The text as a number, for the keys written as text ("1", "256").
  std::string num_text(const char *name, long low, long high, long def) const {
    return std::to_string(num(name, low, high, def));
  }
  const std::string &prefix() const { return prefix_; }
  Rendered &out() const { return out_; }

 private:
  const ConfigView &config_;
  std::string prefix_;
  Rendered &out_;
};

// The hostapd line for an SSID: "ssid=<text>" when it is one line of
// text, else "ssid2=<hex>"; empty when it is not 1 to 32 bytes.
std::string ssid_line(const std::string &ssid);
// A WPA passphrase hostapd takes as it is: 8 to 63 printable ASCII
// characters.
bool valid_passphrase(const std::string &text);
// A raw pre-shared key: 64 hex digits.
bool valid_raw_psk(const std::string &text);
// Text that ends no line and holds no control byte.
bool one_line(const std::string &text);

// The security lines of one BSS by its "<bss>_akm" words (WEP, WPA, or
// 802.1X alone); false, with a skip, when the access point must be left out.
bool bss_security(const ConfigView &config, const KeyReader &bss, bool first,
                  const HostapdFacts &facts, HostapdConf &out);
// The logger lines of a BSS by "<bss>_wpa_debug".
void logger_lines(const KeyReader &bss);
// The WEP lines (authentication, keys, default key); false, with a skip,
// when no usable key is configured.
bool wep_lines(const KeyReader &bss);
