// What the client and the server share: value checks, the option lines both
// write alike, the start of the generated scripts and the daemon's start.
#include <string>
#include <vector>

#include "framework/platform/files/safefile.h"
#include "framework/platform/process/process.h"
#include "framework/platform/store/nvram.h"
#include "framework/platform/text/log.h"
#include "framework/platform/text/validate.h"
#include "network/common/wanquery.h"
#include "services/openvpn/openvpn.h"
#include "services/openvpn/openvpn_internal.h"

namespace ovpn {

namespace {

// The comparison is exact and case-sensitive: "udp" passes, "UDP" does not.
bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (s == w) return true;
  return false;
}

// Zero is refused, which is why mtu_lines sorts out an mtu of "0" before it calls value_line.
bool number(std::string_view s) { return sv_valid_range(s, 1, 65535); }

}  // namespace

bool option_word(std::string_view s) {
  if (s.empty() || s.size() > 255) return false;
  // Bytes are taken unsigned, so those of a character beyond ASCII are 0x80 or more and fail the
  // upper bound. The lower bound refuses tabs and line breaks along with the blank.
  for (unsigned char c : s)
    if (c <= ' ' || c >= 0x7f || c == '"' || c == '\'' || c == '\\' || c == '#' || c == ';')
      return false;
  return true;
}

bool cipher_word(std::string_view s) {
  if (s.empty() || s.size() > 255) return false;
  for (unsigned char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::string_view("-_:+@!=.").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool udp_proto(std::string_view s) { return one_of(s, {"udp", "udp4", "udp6"}); }

bool client_proto(std::string_view s) {
  return udp_proto(s) ||
         one_of(s, {"tcp", "tcp4", "tcp6", "tcp-client", "tcp4-client", "tcp6-client"});
}

bool server_proto(std::string_view s) {
  return udp_proto(s) || one_of(s, {"tcp-server", "tcp4-server", "tcp6-server"});
}

bool remote_host(std::string_view s) {
  return sv_valid_ipaddr(s) || sv_valid_ip6addr(s) || sv_valid_hostname(s);
}

void value_line(Rendered &r, const Keys &k, const char *format, const char *name,
                bool (*check)(std::string_view)) {
  const char *v = k.get(name);
  if (!*v) return;
  if (!check(v)) {
    r.skip(k.key(name) + ": not a valid value, left out");
    return;
  }
  // format must contain "%s": without it find gives npos and replace throws std::out_of_range. The
  // value goes in as text, not through printf, so a percent sign in it does nothing.
  std::string line(format);
  line.replace(line.find("%s"), 2, v);
  r.line(line);
}

void cipher_lines(Rendered &r, const Keys &k) {
  value_line(r, k, "cipher %s", "cipher", cipher_word);
  value_line(r, k, "auth %s", "auth", cipher_word);
  std::string list;
  // The order of the names is the order in the list, and gaps close up: dc1 AES-256-GCM, dc2 empty
  // and dc3 AES-128-GCM give "data-ciphers AES-256-GCM:AES-128-GCM".
  for (const char *name : {"dc1", "dc2", "dc3"}) {
    const char *v = k.get(name);
    if (!*v) continue;
    if (!cipher_word(v)) {
      r.skip(k.key(name) + ": not a valid cipher, left out");
      continue;
    }
    if (!list.empty()) list += ':';
    list += v;
  }
  if (!list.empty()) r.line("data-ciphers " + list);
}

// An empty value counts as "off": the key was never set.
void compression_lines(Rendered &r, const Keys &k) {
  std::string_view lzo = k.get("lzo");
  if (lzo.empty() || lzo == "off") return;
  // These are whole option lines, two of them with a blank that option_word would refuse. Any
  // other value becomes an argument: "adaptive" gives "comp-lzo adaptive".
  if (one_of(lzo, {"compress lz4", "compress lz4-v2", "compress"}))
    r.line(std::string(lzo));
  else
    value_line(r, k, "comp-lzo %s", "lzo", option_word);
}

void mtu_lines(Rendered &r, const Keys &k, bool udp) {
  if (!k.match("mtu", "0")) value_line(r, k, "tun-mtu %s", "mtu", number);
  // OpenVPN fragments over UDP only, so with a TCP transport a set fragment is passed over and the
  // path-MTU line is written instead.
  if (k.set("fragment") && udp) {
    value_line(r, k, "fragment %s", "fragment", number);
    if (k.on("mssfix")) r.line("mssfix");
  } else {
    r.line("mtu-disc yes");
  }
}

std::string script_prelude() {
  return std::string("#!/bin/sh\nPATH=") + firmware_path + "\n" + R"SH(export PATH
set -f
umask 077
is_ipv4() {
	case $1 in ''|*[!0-9.]*|.*|*.|*..*) return 1 ;; esac
	(
		IFS=.
		set -- $1
		[ $# -eq 4 ] || exit 1
		for o; do
			case $o in [0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5]) ;; *) exit 1 ;; esac
		done
	)
}
put_file() { chmod "$3" "$1" && mv -f "$1" "$2"; }
)SH";
}

void tls_key_line(Rendered &r, const Keys &k, const std::string &dir, const char *direction) {
  if (!k.set("tlsauth")) return;
  // Other values of tls_btn write nothing, even with a key set.
  if (k.match("tls_btn", "1"))
    r.line("tls-crypt " + dir + "/ta.key");
  else if (k.match("tls_btn", "4"))
    r.line("tls-crypt-v2 " + dir + "/ta.key");
  else if (k.match("tls_btn", "0"))
    r.line("tls-auth " + dir + "/ta.key " + direction);
}

bool write_rendered(const char *path, const Rendered &r, unsigned mode) {
  // Skipped lines are only logged; the result depends on the write alone.
  log_skips("openvpn", r);
  return write_file_atomic(path, r.text, static_cast<mode_t>(mode)) == 0;
}

std::string wan_face() {
  char buffer[32] = "";
  safe_get_wan_face(buffer);
  return sv_valid_ifname(buffer) ? buffer : "";
}

void load_modules(const char *const *names) {
  // The list must end with a null pointer, the only thing that stops the loop.
  for (; *names; ++names) insmod(*names);
}

}  // namespace ovpn

void start_openvpn_daemon(const char *program, const char *name) {
  // The arguments are passed as a vector, one element a word, so program and name need no shell
  // quoting.
  std::vector<std::string> argv{program, "--config", std::string("/tmp/") + name + "/openvpn.conf",
                                "--daemon"};
  if (nvram_match("use_crypto", "1")) {
    insmod("cryptodev");
    argv.insert(argv.end(), {"--engine", "devcrypto"});
  } else {
    rmmod("cryptodev");
  }
  orvane_logstart("openvpn", eval_argv(argv));
}
