// Pieces the client and the server share: the checks of the values that go
// into openvpn.conf, the option lines both write alike, and the start of
// every generated script.
#pragma once

#include <string>
#include <string_view>

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"

namespace ovpn {

// The keys of one side: "openvpncl_<name>" or "openvpn_<name>".
class Keys {
 public:
  Keys(const ConfigView &config, const char *prefix) : cfg_(config), prefix_(prefix) {}
  std::string key(const char *name) const { return prefix_ + "_" + name; }
  const char *get(const char *name) const { return cfg_.get(key(name).c_str()); }
  bool match(const char *name, std::string_view v) const { return v == get(name); }
  bool on(const char *name) const { return match(name, "1"); }
  bool set(const char *name) const { return *get(name) != '\0'; }
  const ConfigView &config() const { return cfg_; }

 private:
  const ConfigView &cfg_;
  std::string prefix_;
};

// One word of an option line: printable, no blank, no quote, backslash or
// comment sign, at most 255 bytes (openvpn would read anything else as
// several words, a new line or a comment).
bool option_word(std::string_view s);
// A cipher, digest or TLS cipher list: letters, digits and "-_:+@!=.".
bool cipher_word(std::string_view s);
// The transports openvpn knows; server: the listening forms.
bool client_proto(std::string_view s);
bool server_proto(std::string_view s);
bool udp_proto(std::string_view s);  // "udp", "udp4", "udp6"
// A host name or address for "remote".
bool remote_host(std::string_view s);

// "<format>" with the value of name when it passes check; a value that does
// not is left out with a skip line.  Nothing for an empty value.
void value_line(Rendered &r, const Keys &k, const char *format, const char *name,
                bool (*check)(std::string_view));

// The lines both sides write alike: "cipher", "auth", "data-ciphers" (the
// set ones of dc1..dc3 joined by ":"); the compression; "tun-mtu"; the
// fragment or path-MTU lines.
void cipher_lines(Rendered &r, const Keys &k);
void compression_lines(Rendered &r, const Keys &k);
void mtu_lines(Rendered &r, const Keys &k, bool udp);

// The start of every generated script: the shell, a PATH of its own (the
// daemon passes none), no file-name expansion, private new files, and
// is_ipv4, the one check of the addresses the daemon passes (they come from
// the other end of the tunnel), and put_file, which moves a file made in our
// own directory into /tmp without following a link there.
std::string script_prelude();

// The TLS key line of tls_btn (0 tls-auth with its key direction, 1
// tls-crypt, 4 tls-crypt-v2) for the key file dir/ta.key.
void tls_key_line(Rendered &r, const Keys &k, const std::string &dir, const char *direction);

// modprobe of each module of the list, failures ignored.
void load_modules(const char *const *names);

// A key file and the key whose value it holds (written 0600).
struct KeyFile {
  const char *path, *key;
};
// Logs what the renderer left out, then writes the file.  False when it
// could not be written (logged with the path).
bool write_rendered(const char *path, const Rendered &r, unsigned mode);
// The WAN face when it is a valid interface name, else "".
std::string wan_face();

}  // namespace ovpn
