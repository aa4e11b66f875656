# Shell helpers for the dynamic DNS tests: Debian's inadyn on a generated
# file, and a DDNS server of the test's own.  Source after
# tests/lib/common.sh, inside the sandbox.

# inadyn_stock_view FILE: FILE without the provider blocks only the
# firmware's own inadyn knows (their first lines are listed in
# tests/lib/patched_only.txt); the whole block goes, up to its "}".
inadyn_stock_view() {
    PATS=$(patched_lines inadyn) awk '
        BEGIN { n = split(ENVIRON["PATS"], p, "\n") }
        skip { if ($0 == "}") skip = 0; next }
        { for (i = 1; i <= n; i++) if (p[i] != "" && $0 ~ p[i]) { skip = 1; next } }
        { print }' "$1"
}

# inadyn_check FILE: Debian's inadyn accepts what it knows of FILE (its
# output, exit 0), and there was a provider block left to check.
inadyn_check() {
    inadyn_stock_view "$1" >/tmp/inadyn_check.conf
    grep -Eq '^(provider|custom) ' /tmp/inadyn_check.conf || { echo "no block the stock inadyn knows"; return 1; }
    /usr/sbin/inadyn --check-config -f /tmp/inadyn_check.conf 2>&1
}

# ddns_server NS ADDRESS LOG: an HTTP server in namespace NS answering "good"
# to every request; each one is logged as "<path> <user:password>".  Runs
# under a name of its own, so that no daemon stop of the router takes it.
ddns_server() {
    ln -sf "$(command -v python3)" /usr/local/bin/lab-ddnsd
    in_ns "$1" /usr/local/bin/lab-ddnsd -c '
import base64, http.server, sys
log = sys.argv[2]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        auth = self.headers.get("Authorization", "")
        cred = base64.b64decode(auth[6:]).decode("utf-8", "replace") if auth.startswith("Basic ") else ""
        with open(log, "a") as f:
            f.write(self.path + " " + cred + "\n")
        self.send_response(200)
        self.end_headers()
        self.wfile.write(b"good\n")
    def log_message(self, *a):
        pass
http.server.HTTPServer((sys.argv[1], 80), H).serve_forever()' "$2" "$3" </dev/null >/dev/null 2>&1 &
    wait_for 5 bash -c "exec 3<>/dev/tcp/$2/80" || return 1
}
