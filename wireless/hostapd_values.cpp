/*
 * Reads per-interface keys as numbers within a range, with the caller's default and a skip line
 * for what does not fit, and checks or encodes free text so that it stays one value on one line.
 */
#include "wireless/hostapd_values.h"

#include "framework/platform/text/validate.h"

long KeyReader::num(const char *name, long low, long high, long def) const {
  std::string k = key(name);
  const char *v = config_.get(k.c_str());
  if (!*v) return def;
  if (sv_valid_range(v, low, high)) return std::strtol(v, nullptr, 10);
  out_.skip(k + ": not a number from " + std::to_string(low) + " to " + std::to_string(high) +
            ", " + std::to_string(def) + " used");
  return def;
}

bool one_line(const std::string &text) { return !has_control_chars(text); }

std::string ssid_line(const std::string &ssid) {
  if (ssid.empty() || ssid.size() > 32) return "";
  if (one_line(ssid)) return "ssid=" + ssid;
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // A control byte could end the line early, so the three bytes a, newline, b go out as
  // ssid2=610a62.
  for (unsigned char c : ssid) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return "ssid2=" + hex;
}

bool valid_passphrase(const std::string &text) {
  // The limit is 63 because 64 characters are the form of a raw key.
  if (text.size() < 8 || text.size() > 63) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

bool valid_raw_psk(const std::string &text) { return text.size() == 64 && sv_valid_hex(text); }
