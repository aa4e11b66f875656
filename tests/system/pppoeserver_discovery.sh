#!/usr/bin/env bash
# The PPPoE server: its options file passes stock pppd's parser (lines only
# the platform's pppd accepts left out), the real pppoe-server started with
# the generated command line answers discovery from a LAN namespace (PADO),
# the FORWARD rules for ppp interfaces reach the kernel and go with the
# stop, which saves the usage database on /jffs; the relay runs between the
# WAN port and the bridge.  Module loads are recorded, not done.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
SANDBOX_STUBS="modprobe insmod rmmod" sandbox_reexec "$@"
source "$SRC_DIR/tests/lib/ppp.sh" || exit 1
source "$SRC_DIR/tests/lib/pppserv.sh" || exit 1

[[ -x /usr/sbin/pppoe-server ]] || skip "pppoe-server (Debian package pppoe) is not installed"
[[ -x /usr/sbin/pppoe-discovery ]] || skip "pppoe-discovery is not installed"
ppp_peers_ready
netns_pair - lan br0 c0 || skip "no veth support"
ip addr add 192.168.1.1/24 dev br0
jffs_mount

nv_seed pppoeserver_enabled=1 pppoeserver_interface=br0 lan_ipaddr=192.168.1.1 \
    pppoeserver_mtu=1492 pppoeserver_mru=1492 pppoeserver_lcpechoint=5 pppoeserver_lcpechofail=12 \
    pppoeserver_idle=0 pppoeserver_sessionlimit=2 pppoeserver_clcount=10 \
    pppoeserver_pool=192.168.1.100 wan_proto=dhcp filter=on pppoeradius_enabled=0 \
    "pppoeserver_chaps=alice:secret:0.0.0.0:on bob:pw:192.168.1.120:off" wan_dns=198.51.100.53 \
    wan_wins=
printf '10\t\t20\t\t30\t\tsaved\n' >/jffs/etc_db
mkdir -p -m 0700 /jffs/etc/pppoeserver && mv /jffs/etc_db /jffs/etc/pppoeserver/pppoe_peer.db

service pppoeserver start
check "server running" wait_for 5 pidof pppoe-server
pid=$(pidof pppoe-server)
cmdline=$(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null)
check_contains "the options file is passed" "-O /tmp/pppoeserver/pppoe-server-options" "$cmdline"
check_contains "the generated command line" \
    "pppoe-server -k -I br0 -L 192.168.1.1 -i -x 2 -N 10 -R 192.168.1.100 -X /var/run/pppoeserver.pid" "$cmdline"
out=$(in_ns lan timeout 10 pppoe-discovery -I c0 -t 1 -a 5 2>&1)
check_contains "PADO to the LAN client" "Access-Concentrator:" "$out"

check_eq "directory only root's" 700 "$(stat -c %a /tmp/pppoeserver)"
check_eq "scripts 0700" "700 700" "$(stat -c %a /tmp/pppoeserver/ip-up.sh /tmp/pppoeserver/ip-down.sh | xargs)"
check_eq "secrets 0600" 600 "$(stat -c %a /tmp/pppoeserver/chap-secrets)"
check_file_eq "secrets: the active user" /tmp/pppoeserver/chap-secrets $'"alice" * "secret" *\n'
check "usage database restored" grep -qx $'10\t\t20\t\t30\t\tsaved' /tmp/pppoe_peer.db
rules=$(iptables-save -t filter)
check_contains "FORWARD in from ppp" "-A FORWARD -i ppp+ -j ACCEPT" "$rules"
check_contains "FORWARD out to ppp" "-A FORWARD -o ppp+ -j ACCEPT" "$rules"
check_contains "PPP modules loaded" "modprobe pppoe" "$(calls)"

# Stock pppd takes its secrets from /etc/ppp (copy-on-write here).
cp /tmp/pppoeserver/chap-secrets /etc/ppp/chap-secrets
parsed=$(pppd_parse /tmp/pppoeserver/pppoe-server-options pty true)
check_eq "pppd parses the options" 0 "$(pppd_parse /tmp/pppoeserver/pppoe-server-options pty true >/dev/null; echo $?)" ||
    printf '# %s\n' "$parsed"
check_contains "pppd reads the echo interval" "lcp-echo-interval 5" "$parsed"
check_contains "pppd reads the DNS server" "ms-dns 198.51.100.53" "$parsed"
check_not_contains "no empty WINS line" "ms-wins" "$(cat /tmp/pppoeserver/pppoe-server-options)"
nv_seed pppoeradius_enabled=1 pppoeserver_authserverip=192.168.1.2 pppoeserver_authserverport=1812 \
    pppoeserver_acctserverport=1813 pppoeserver_sharedkey=k
service pppoeserver start
check "RADIUS: server restarted" wait_for 5 pidof pppoe-server
check_eq "RADIUS: pppd parses the options" 0 "$(pppd_parse /tmp/pppoeserver/pppoe-server-options pty true >/dev/null; echo $?)"
check_eq "RADIUS: files root's" "700 600 600" \
    "$(stat -c %a /tmp/pppoeserver/radius /tmp/pppoeserver/radius/{radiusclient.conf,servers} | xargs)"
check "RADIUS: the plugin's configuration named" grep -qx \
    'radius-config-file /tmp/pppoeserver/radius/radiusclient.conf' /tmp/pppoeserver/pppoe-server-options
check_eq "RADIUS: restarted over the running server, rules not stacked" 1 \
    "$(iptables-save -t filter | grep -c -- '-A FORWARD -i ppp+ -j ACCEPT')"

# The stop: the daemon, its files and the FORWARD rules go, the database is saved.
printf '1\t\t2\t\t3\t\tnew\n' >>/tmp/pppoe_peer.db
service pppoeserver stop
check "stop: server gone" wait_for 5 no_process pppoe-server
check "stop: FORWARD rules removed" test -z "$(iptables-save -t filter | grep -F 'ppp+')"
check "stop: scripts removed" test ! -e /tmp/pppoeserver/ip-up.sh -a ! -e /tmp/pppoeserver/pppoe-server-options
check "stop: database saved on /jffs" grep -qx $'1\t\t2\t\t3\t\tnew' /jffs/etc/pppoeserver/pppoe_peer.db
# With a PPP WAN the connection scripts open FORWARD per interface instead.
nv_seed wan_proto=pppoe pppoeradius_enabled=0
service pppoeserver start
check "PPP WAN: no rules for every ppp interface" test -z "$(iptables-save -t filter | grep -F 'ppp+')"
check "PPP WAN: the script opens the session's interface" grep -qx 'iptables -I FORWARD -o $1 -j ACCEPT' \
    /tmp/pppoeserver/ip-up.sh
service pppoeserver stop

# Values the server's command line cannot carry start nothing.
nv_seed 'pppoeserver_pool=192.168.1.100 -q /tmp/evil'
service pppoeserver start >/dev/null 2>&1
check "bad pool: no server" test -z "$(pidof pppoe-server)"
nv_seed pppoeserver_pool=192.168.1.100

# The relay, between the WAN port and the LAN bridge.
netns_pair - isp wan0 isp0 >/dev/null
nv_seed pppoerelay_enable=1 wan_ifname=wan0
service pppoerelay start
check "relay running" wait_for 5 pidof pppoe-relay
check_contains "relay between the WAN port and br0" "-S wan0 -C br0" \
    "$(tr '\0' ' ' </proc/"$(pidof pppoe-relay)"/cmdline 2>/dev/null)"
service pppoerelay stop
check "relay stopped" wait_for 5 no_process pppoe-relay
finish
