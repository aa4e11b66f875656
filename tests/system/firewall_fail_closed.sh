#!/bin/bash
# A rule set that iptables-restore refuses in part, or whole, never leaves
# the router less protected than before the build, checked with real traffic
# after a teardown (which leaves only the WAN side closed): a record whose
# rules are rejected is left out whole while the rest loads, however many
# records that is; when nothing of the rule set loads, a minimal one of our
# own closes the WAN side and keeps the LAN working.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="insmod rmmod modprobe vconfig wrtbwmon" sandbox_reexec "$@"

source "$SRC_DIR/tests/lib/firewall.sh"
fw_topology_needs
xt=$(ls -d /usr/lib/*/xtables 2>/dev/null | head -n1)
[[ -f $xt/libxt_udp.so && ! -L $xt/libxt_udp.so ]] || skip "no udp match library to damage"
fw_topology

# The UDP match cannot be loaded (as with a damaged extension library): every
# UDP rule is rejected, each named by iptables-restore, and nothing else.
cp "$xt/libxt_udp.so" /run/libxt_udp.so.good
: >"$xt/libxt_udp.so"

# A forward of both protocols: its UDP rules are rejected, and its TCP rules
# must not stay behind on their own.
fw_seed_gateway "forward_spec=web:on:tcp:8888:192.168.1.50:80 both:on:both:5353:192.168.1.50:81"
service firewall stop >/dev/null 2>&1
out=$(service firewall start 2>&1)
save=$(iptables-save)
check "half-rejected forward: the other forward works" connects wan 203.0.113.2 203.0.113.5 8888
check_not "half-rejected forward: its TCP half is left out too" \
    connects wan 203.0.113.2 203.0.113.5 5353
check_not_contains "half-rejected forward: no FORWARD accept of it" "--dport 81 -j ACCEPT" "$save"
check_contains "half-rejected forward: named" 'port forward "both": left out whole' "$out"

# Twenty range forwards over UDP: more rejected rules than the search looks
# for one by one.  The rest of the rule set is in force all the same.
ranges=""
for i in $(seq 1 20); do ranges+="u$i:on:udp:$((7000 + 2 * i)):$((7001 + 2 * i)):192.168.1.50 "; done
nv_seed "forward_port=${ranges% }"
service firewall stop >/dev/null 2>&1
out=$(service firewall start 2>&1)
save=$(iptables-save)
check_contains "many rejected records: the filter is in force" "-A INPUT -j DROP" "$save"
check_not "many rejected records: the WAN cannot reach the router" \
    connects wan 203.0.113.2 192.168.1.1 80
check_not "many rejected records: nor a LAN host" connects wan 203.0.113.2 192.168.1.50 81
check "many rejected records: the good forward works" connects wan 203.0.113.2 203.0.113.5 8888
check "many rejected records: the LAN reaches the WAN" connects lan 192.168.1.50 203.0.113.1 80
check_eq "many rejected records: every one left out" 21 \
    "$(printf '%s\n' "$out" | grep -c ': left out whole')"
check_not_contains "many rejected records: nothing given up" "rule set not loaded" "$out"
cp /run/libxt_udp.so.good "$xt/libxt_udp.so"

# Nothing of this build's rule set loads (its chains are refused): the
# minimal rule set is loaded instead, and said so.
cat >/run/sandbox/stubs/iptables-restore <<'STUB'
#!/bin/bash
# The rule set arrives on standard input, or in the file named last.
if (($# == 0)); then set -- "$(mktemp /run/restore-input.XXXXXX)"; cat >"$1"; fi
echo x >>/run/restores.log
if grep -q '^:upnp' "${!#}"; then
    echo "iptables-restore: chain upnp refused" >&2
    exit 1
fi
exec /usr/sbin/iptables-restore "$@"
STUB
chmod 755 /run/sandbox/stubs/iptables-restore
hash -r
nv_seed forward_port=
service firewall stop >/dev/null 2>&1
echo 0 >/proc/sys/net/ipv4/ip_forward
: >/run/restores.log
out=$(service firewall start 2>&1)
check_contains "nothing loads: said loudly" "a minimal rule set is in force" "$out"
check_not "nothing loads: the WAN cannot reach the router" connects wan 203.0.113.2 192.168.1.1 80
check_not "nothing loads: nor a LAN host" connects wan 203.0.113.2 192.168.1.50 81
check_not "nothing loads: no forward" connects wan 203.0.113.2 203.0.113.5 8888
check "nothing loads: the LAN reaches the router" connects lan 192.168.1.50 192.168.1.1 80
check_eq "nothing loads: forwarding on for the LAN" 1 "$(cat /proc/sys/net/ipv4/ip_forward)"
# Without a route back to the LAN, only translation brings the answer home.
ip -n wan route del 192.168.1.0/24
check "nothing loads: the LAN reaches the WAN through masquerading" \
    connects lan 192.168.1.50 203.0.113.1 80
check "nothing loads: restores bounded ($(wc -l </run/restores.log))" \
    test "$(wc -l </run/restores.log)" -le 64
rm -f /run/sandbox/stubs/iptables-restore

finish
