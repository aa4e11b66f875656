#!/bin/bash
# service igmprt / duallink / checkwanip.  The proxy's file is checked whole
# and against the real igmpproxy's parser (this kernel has no multicast
# routing, so the daemon stops after parsing, at "MRT_INIT failed"); the
# proxy itself ("igmprt") is a stand-in that records its start and keeps
# running.  The dual link runs the real ip and iptables: its tables, rule
# and mark are read back from the kernel, twice, to see a second start
# replace the first.  checkwanip as a table of outputs.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
source "$SRC_DIR/tests/lib/lanswitch.sh"
sandbox_reexec "$@"

command -v igmpproxy >/dev/null || skip "igmpproxy is not installed"
need_bridge_tools

# Interfaces: their peers live in another namespace, out of the lists.
ip netns add far
for i in eth8 eth9 wlan0 wlan1; do ip link add "$i" type veth peer name "$i" netns far; ip link set "$i" up; done
for b in br0 br2; do ip link add "$b" type bridge; ip link set "$b" up; done
ip addr add 192.168.1.1/24 dev br0
ip addr add 10.8.0.2/24 dev eth8

# A proxy that records its start and runs until it is stopped.

cat >/run/sandbox/stubs/igmprt <<'EOF'
#!/bin/sh
echo "igmprt $*" >>/run/sandbox/calls.log
exec >/dev/null 2>&1  # as a daemon does: the caller's output is not held open
sleep 60
EOF
chmod +x /run/sandbox/stubs/igmprt
# The program runs with its own PATH, on which the sandbox puts its stubs first.

nv_seed wan_proto=dhcp wan_ifname=eth8 lan_ifname=br0 block_multicast=0 \
    eth9_bridged=0 eth9_multicast=1 br2_multicast=0 wlan0_multicast=1
check "igmprt start" service igmprt start
check_file_eq "proxy configuration" /tmp/igmpproxy.conf "$(cat <<'EOF'
quickleave
phyint eth8 upstream  ratelimit 0  threshold 1
phyint br0 downstream  ratelimit 0  threshold 1
phyint br2 disabled
phyint eth9 downstream  ratelimit 0  threshold 1
phyint wlan0 disabled
phyint wlan1 disabled
phyint lo disabled
EOF
)"
parsed=$(timeout 10 igmpproxy -d -vv /tmp/igmpproxy.conf 2>&1)
check_contains "igmpproxy parses it to the end" "MRT_INIT failed" "$parsed"
check_not_contains "without an unknown token" "Unknown token" "$parsed"
check "the proxy started on it" wait_for 10 grep -qx "igmprt /tmp/igmpproxy.conf" /run/sandbox/calls.log
check "a second start" service igmprt start
check_eq "leaves the running proxy alone" "1" "$(grep -c '^igmprt' /run/sandbox/calls.log)"
proxy=$(pgrep -f '^/bin/sh /(sbin|run/sandbox/stubs)/igmprt')
check "igmprt stop" service igmprt stop
check "stops it" wait_for 10 test ! -e "/proc/$proxy"

# IPTV from its own interface, the LAN blocked and no other downstream: the
# file is written, the proxy not started.
nv_seed wan_proto=pptp tvnicfrom=eth9 block_multicast=1 eth9_multicast=0 wlan0_multicast=0 pptp_get_ip=
clear_calls
check "igmprt start without downstream" service igmprt start
check_file_eq "IPTV upstream, LAN disabled" /tmp/igmpproxy.conf "$(cat <<'EOF'
quickleave
phyint eth9 upstream  ratelimit 0  threshold 1 altnet 0.0.0.0/0
phyint ppp0 disabled
phyint br0 disabled
phyint br0:0 disabled
phyint br2 disabled
phyint eth8 disabled
phyint wlan0 disabled
phyint wlan1 disabled
phyint lo disabled
EOF
)"
check_contains "igmpproxy parses the IPTV file" "MRT_INIT failed" "$(timeout 10 igmpproxy -d -vv /tmp/igmpproxy.conf 2>&1)"
check_eq "no proxy without a downstream" "" "$(calls)"
nv_seed wan_proto=disabled
rm /tmp/igmpproxy.conf
service igmprt start
check_not "no file with the WAN disabled" test -e /tmp/igmpproxy.conf

# --- Dual link ------------------------------------------------------------
ip addr add 10.1.0.5/24 dev wlan0
ip addr add 10.2.0.77/16 dev wlan1
nv_seed duallink=master wlan0_ipaddr=10.1.0.5 wlan0_netmask=255.255.255.0 wlan0_duallink_parent=10.1.0.1 \
    wlan1_ipaddr=10.2.0.77 wlan1_netmask=255.255.0.0 wlan1_duallink_parent=10.2.0.1
table() { ip -j route show table "$1" | jq -r '.[] | "\(.dst) \(.gateway // "-") \(.dev) \(.prefsrc // "-")"' | sort | tr '\n' ';'; }
rules() { ip -j rule show | jq -r '.[] | select(.fwmark) | "\(.fwmark) \(.table)"' | tr '\n' ';'; }
marks() { iptables-save -t mangle | grep -- '-A PREROUTING' | tr '\n' ';'; }
dual_state() { echo "100: $(table 100) 200: $(table 200) rules: $(rules) mangle: $(marks)"; }
want="100: 10.1.0.0/24 - wlan0 10.1.0.5;default 10.1.0.1 wlan0 -; 200: 10.2.0.0/16 - wlan0 10.2.0.77;default 10.2.0.1 wlan0 -; rules: 0x1 200; mangle: -A PREROUTING -i br0 -j MARK --set-xmark 0x1/0xffffffff;"
check "duallink start" service duallink start
check_eq "tables, rule and mark in the kernel" "$want" "$(dual_state)"
check "duallink start again" service duallink start
check_eq "a second start replaces the first" "$want" "$(dual_state)"
nv_seed duallink=slave
check "duallink as slave" service duallink start
check_eq "the slave sends marked traffic to table 100, the master's rule gone" "0x1 100;" "$(rules)"
nv_seed duallink=off wlan0_ipaddr=10.1.0.9
service duallink start
check_eq "neither master nor slave: nothing changes" "0x1 100;" "$(rules)"

# --- WAN-IP check ---------------------------------------------------------
ip -6 addr add 2001:db8::8/64 dev eth8 nodad
# w NAME STDOUT STATUS [KEY=VALUE...]: checkwanip after seeding the keys.
w() {
    local name=$1 want=$2 want_rc=$3 out rc
    shift 3
    nv_seed "$@"
    out=$(service checkwanip main; rc=$?; printf x; exit $rc)
    rc=$?
    check_eq "$name" "$want|$want_rc" "${out%x}|$rc"
}
w "checkwanip for dhcp" $'1.2.3.4\n' 0 wanup=1 wan_proto=dhcp wan_ipaddr=1.2.3.4
w "checkwanip for pptp takes pptp_get_ip" $'5.6.7.8\n' 0 wan_proto=pptp pptp_get_ip=5.6.7.8
w "checkwanip without an address" "" 255 wan_proto=dhcp wan_ipaddr=0.0.0.0
w "checkwanip with the WAN down" "" 255 wanup=0 wan_ipaddr=1.2.3.4
out=$(nv_seed wanup=1 ipv6_typ=ipv6native; INADYN_PROVIDER=default@ipv6.example service checkwanip main)
check_eq "checkwanip for an IPv6 provider: the WAN face's address" "2001:db8::8" "$out"

finish
