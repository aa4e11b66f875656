# Shell helpers for the access restrictions' system tests (source after
# common.sh and firewall.sh, inside the sandbox).

# lan_client NS ADDR: one more LAN host, namespace NS with ADDR/24 on br0.
lan_client() {
    ip netns add "$1"
    ip link add "$1-br" type veth peer name l0 netns "$1"
    ip link set "$1-br" master br0
    ip link set "$1-br" up
    ip -n "$1" link set lo up
    ip -n "$1" link set l0 up
    ip -n "$1" addr add "$2/24" dev l0
    ip -n "$1" route add default via 192.168.1.1
}

# jump_in_force N: lan2wan holds the jump to grp_N.
jump_in_force() { iptables -S lan2wan | grep -qx -- "-A lan2wan -j grp_$1"; }

# tz_at HH MM: a TZ value under which the local time is now HH:MM (give or
# take the minute that passes), for the program's schedules.
tz_at() {
    local now want off sign
    now=$((10#$(date -u +%H) * 60 + 10#$(date -u +%M)))
    want=$((10#$1 * 60 + 10#$2))
    off=$((now - want))
    ((off > 720)) && off=$((off - 1440))
    ((off < -720)) && off=$((off + 1440))
    sign=+
    ((off < 0)) && sign=- && off=$((-off))
    printf 'TST%s%d:%02d\n' "$sign" $((off / 60)) $((off % 60))
}

# echo_server NS ADDR PORT: a TCP echo server in NS, left running.
echo_server() {
    ip netns exec "$1" python3 - "$2" "$3" <<'PY' &
import socketserver, sys
class Echo(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            while data := self.request.recv(64):
                self.request.sendall(data)
        except OSError:
            pass
socketserver.ThreadingTCPServer.allow_reuse_address = True
socketserver.ThreadingTCPServer((sys.argv[1], int(sys.argv[2])), Echo).serve_forever()
PY
    _t_echo=$!
    wait_for 5 connects "$1" "$2" "$2" "$3"
}

# open_connection NS SOURCE DEST PORT DIR: opens an echo connection and
# keeps it; DIR/ready appears once it works.  After DIR/go appears it echoes
# once more: exit status 0 when the connection still carries data.
open_connection() {
    ip netns exec "$1" python3 - "$2" "$3" "$4" "$5" <<'PY'
import os, socket, sys, time
src, dst, port, d = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
s = socket.create_connection((dst, port), timeout=2, source_address=(src, 0))
s.sendall(b"a")
if s.recv(1) != b"a":
    sys.exit(2)
open(os.path.join(d, "ready"), "w").close()
end = time.time() + 20
while not os.path.exists(os.path.join(d, "go")) and time.time() < end:
    time.sleep(0.05)
try:
    s.sendall(b"b")
    sys.exit(0 if s.recv(1) == b"b" else 1)
except OSError:
    sys.exit(1)
PY
}

# stock_syslogd: /sbin/syslogd becomes Debian's busybox syslogd, started with
# the program's arguments less the options only the platform's build knows
# (tests/lib/patched_only.txt, matched one option a line, "-b 5").  Each
# call's arguments as given are appended to /tmp/syslogd.argv.
stock_syslogd() {
    local pats
    pats=$(patched_lines syslogd | sed "s/'/'\\\\''/g")
    cat >/sbin/syslogd <<SH
#!/bin/bash
echo "\$*" >>/tmp/syslogd.argv
args=()
while ((\$#)); do
    opt=\$1 val=
    shift
    case \$opt in -R | -O | -b | -s | -l) val=\$1; shift ;; esac
    printf '%s\n' "\$opt\${val:+ \$val}" | grep -Eq '$(paste -sd'|' <<<"$pats")' && continue
    args+=("\$opt")
    [[ -n \$val ]] && args+=("\$val")
done
exec -a syslogd /bin/busybox "\${args[@]}"
SH
    chmod 0755 /sbin/syslogd
    hash -r
}

# udp_listener NS ADDR PORT FILE: appends each datagram to FILE, left
# running; returns once its socket is bound (FILE exists then), so that no
# datagram sent after it is lost.
udp_listener() {
    rm -f "$4"
    ip netns exec "$1" python3 - "$2" "$3" "$4" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], int(sys.argv[2])))
open(sys.argv[3], "ab").close()
while True:
    data = s.recv(4096)
    with open(sys.argv[3], "ab") as f:
        f.write(data + b"\n")
PY
    _t_udp=$!
    wait_for 10 test -e "$4"
}
